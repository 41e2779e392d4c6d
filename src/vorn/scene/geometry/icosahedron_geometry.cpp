// vorn.scene.geometry.icosahedron_geometry: the subdivided icosahedron the icosahedron renderable draws.
#include "vorn/scene/geometry/icosahedron_geometry.hpp"

#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/geometry/sphere_geometry.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::scene::geometry;
using GeometryClass =
    vorn::ExtensionClass<IcosahedronGeometryObject, &IcosahedronGeometryObject::vertex_array,
                         &IcosahedronGeometryObject::vertex_description, &IcosahedronGeometryObject::vertex_buffer,
                         &IcosahedronGeometryObject::elementstore, &IcosahedronGeometryObject::mesh_data>;

// The keyword name of subdivisions, filled from the strings table at load.
PyObject* str_subdivisions;

// Each subdivision multiplies the mesh by four: counts beyond the limit would exhaust memory and overflow
// the 32-bit indices, so they are refused.
int initialise(IcosahedronGeometryObject* self, PyObject* args, PyObject* kwargs) {
  // The qualified name used in every traceback this constructor adds.
  constexpr const char* name = "vorn.scene.geometry.icosahedron_geometry.IcosahedronGeometry.__cinit__";
  PyObject* subdivisions;
  // subdivisions may be given by position or keyword and is converted straight into the field.
  if (vorn::parse_arguments("__cinit__", args, kwargs, &str_subdivisions, 1, &subdivisions) < 0 ||
      vorn::to_int32(subdivisions, self->subdivisions) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  // Counts outside 0..max_subdivisions are refused before any mesh is made.
  if (self->subdivisions < 0 || self->subdivisions > max_subdivisions) {
    PyErr_Format(PyExc_ValueError, "subdivisions must lie in 0..%d (got %d)", max_subdivisions, self->subdivisions);
    VORN_TRACEBACK(name);
    return -1;
  }
  // A refusal for want of memory says what was being made.
  auto refused = [self, name] {
    // The message counts 20 · 4^n triangles as 20 << 2n: 3 subdivisions give 20 << 6 = 1280.
    // Errors other than MemoryError keep their own message.
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
      vorn::name_refusal("IcosahedronGeometry: cannot make the geometry of %d subdivisions (%lld triangles)",
                         self->subdivisions, 20LL << (2 * self->subdivisions));
    }
    VORN_TRACEBACK(name);
    return -1;
  };
  // A fresh IcosahedronMeshData is made by calling its type, which starts as the unsubdivided
  // icosahedron.
  Ref mesh_data = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(icosahedron_mesh_data_type())));
  if (!mesh_data) return refused();
  // Stored in the slot before subdividing, so the object owns the data even if a later step fails.
  vorn::assign_slot(self->mesh_data, mesh_data.get());
  auto* data = reinterpret_cast<IcosahedronMeshDataObject*>(mesh_data.get());
  // One subdivide per level; each returns a reference that is dropped at once, or null on failure.
  for (int level = 0; level < self->subdivisions; ++level) {
    Ref done = Ref::steal(data->table->subdivide(data, 0));
    if (!done) return refused();
  }
  // The identity direction map passes each mesh vertex through unchanged while the sphere geometry
  // fills the four GL slots.
  if (build_sphere_geometry(data->mesh, [](const glm::dvec3& d) { return d; },
                            {self->vertex_array, self->vertex_description, self->vertex_buffer,
                             self->elementstore}) < 0) {
    return refused();
  }
  return 0;
}

// One getter per object slot; each returns a new reference to that member.
template <PyObject* IcosahedronGeometryObject::*Member>
PyObject* get_member(PyObject* self, void*) {
  return Py_NewRef(GeometryClass::cast(self)->*Member);
}
PyObject* get_subdivisions(PyObject* self, void*) { return PyLong_FromLong(GeometryClass::cast(self)->subdivisions); }

PyMethodDef methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};

PyGetSetDef properties[] = {
    {"vertex_array", get_member<&IcosahedronGeometryObject::vertex_array>, nullptr, nullptr, nullptr},
    {"vertex_description", get_member<&IcosahedronGeometryObject::vertex_description>, nullptr, nullptr, nullptr},
    {"vertex_buffer", get_member<&IcosahedronGeometryObject::vertex_buffer>, nullptr, nullptr, nullptr},
    {"elementstore", get_member<&IcosahedronGeometryObject::elementstore>, nullptr, nullptr, nullptr},
    {"mesh_data", get_member<&IcosahedronGeometryObject::mesh_data>, nullptr, nullptr, nullptr},
    {"subdivisions", get_subdivisions, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_icosahedron_geometry =
    "IcosahedronGeometry(subdivisions)\n"
    "\n"
    "The mesh of a unit sphere made from an icosahedron whose triangles are split in four subdivisions\n"
    "times, with its vertex buffer, vertex array and index buffer.\n"
    "\n"
    "subdivisions: how many times the triangles are split (0 for the icosahedron itself).";

// The sphere geometry classes are imported, and the vertex buffer and part classes made ready,
// before IcosahedronGeometry, whose initialise calls icosahedron_mesh_data_type.
int init_classes(Module& m) {
  if (import_sphere_geometry_classes(m) < 0 ||
      ready_sphere_vertex_buffer(m, "vorn.scene.geometry.icosahedron_geometry.IcosahedronVertexBuffer",
                                 "IcosahedronVertexBuffer") < 0 ||
      ready_icosahedron_parts(m) < 0) {
    return -1;
  }
  // Set before ready so the class's __cinit__ runs this initialise.
  GeometryClass::initialise = initialise;
  if (vorn::ready<GeometryClass>(m, "vorn.scene.geometry.icosahedron_geometry.IcosahedronGeometry",
                                 "IcosahedronGeometry", sizeof(IcosahedronGeometryObject), methods, properties,
                                 true, nullptr, doc_icosahedron_geometry) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_subdivisions, "subdivisions"),
    {},
};

// m_size -1: the module keeps its state in globals, not in per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "icosahedron_geometry",
                          "Spheres made by subdividing an icosahedron, and the parts that build them.",
                          -1, nullptr};

// Ties the module's dotted name, its interned strings and init_classes to the loader.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.geometry.icosahedron_geometry",
    .source_path = "vorn\\scene\\geometry\\icosahedron_geometry.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// The import entry point; module_state.load builds the module from module_definition.
PyMODINIT_FUNC PyInit_icosahedron_geometry() { return module_state.load(); }
