// vorn.scene.geometry.clipped_ball_geometry: the ellipsoid mesh of the clipped ball, the Earth and its
// atmosphere shell.
#include "vorn/scene/geometry/clipped_ball_geometry.hpp"

#include <cmath>

#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/geometry/sphere_geometry.hpp"

namespace {

using vorn::Module;
using namespace vorn::scene::geometry;
using GeometryClass =
    vorn::ExtensionClass<ClippedBallGeometryObject, &ClippedBallGeometryObject::vertex_array,
                         &ClippedBallGeometryObject::vertex_description, &ClippedBallGeometryObject::vertex_buffer,
                         &ClippedBallGeometryObject::elementstore>;

// Keyword names and the override lookup name, interned from the string table below.
PyObject* str_ecc;
PyObject* str_radius;
PyObject* str_depth;
PyObject* str_build;

// Declared ahead because build passes its address to dispatch_object.
PyObject* build_wrapper(PyObject* self, PyObject*);

// The point of the ellipsoid (semi-axes a, a, b) in the direction of the unit vector d.
glm::dvec3 on_ellipsoid(const glm::dvec3& d, double a, double b) {
  // Scales d so that (x²+y²)/a² + z²/b² = 1. For example, d = (0, 0, 1) gives sqrt(1/b²) = 1/b and
  // so returns (0, 0, b), while d = (1, 0, 0) returns (a, 0, 0).
  return d / std::sqrt((d.x * d.x + d.y * d.y) / (a * a) + d.z * d.z / (b * b));
}

PyObject* build(ClippedBallGeometryObject* self, int skip_override) {
  constexpr const char* name = "vorn.scene.geometry.clipped_ball_geometry.ClippedBallGeometry.build";
  PyObject* result = nullptr;
  // When dispatch reports the call as handled, its result is returned: None from an override, or
  // null with an exception.
  if (!skip_override && vorn::dispatch_object(reinterpret_cast<PyObject*>(self), str_build,
                                              reinterpret_cast<void*>(build_wrapper), result) ==
                            vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  SphereMesh mesh;
  // Mesh construction runs inside allocate_or_raise, and a failure there comes back as -1 with a
  // traceback added.
  if (vorn::allocate_or_raise([&] {
        mesh = octahedron();
        // Each level splits every triangle into four. Starting from the octahedron's 8 triangles,
        // depth 2 gives 8 × 16 = 128.
        for (int level = 0; level < self->depth; ++level) subdivide(mesh);
      }) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  const double a = self->radius;
  // b is the polar semi-axis. ecc 0 gives b = a, a sphere; ecc 0.6 gives b = 0.8 × a.
  const double b = a * std::sqrt(1.0 - self->ecc * self->ecc);
  // The lambda places each unit direction from the mesh on the ellipsoid. The four member slots
  // are given to build_sphere_geometry to fill.
  if (build_sphere_geometry(mesh, [a, b](const glm::dvec3& d) { return on_ellipsoid(d, a, b); },
                            {self->vertex_array, self->vertex_description, self->vertex_buffer,
                             self->elementstore}) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Slot 0 of the table that init_classes installs on the class.
const ClippedBallGeometryTable geometry_table = {build};

// Passes 1 so that a call made through the Python method runs the body without dispatching again.
PyObject* build_wrapper(PyObject* self, PyObject*) { return build(GeometryClass::cast(self), 1); }

// Bad inputs would build a degenerate or inside-out mesh, or exhaust memory (each level of depth
// multiplies the mesh by four): they are refused.
int check(double ecc, double radius, std::int32_t depth) {
  // Written as a negation so that NaN, for which every comparison is false, is refused too.
  if (!(ecc >= 0.0 && ecc < 1.0)) {
    PyErr_Format(PyExc_ValueError, "ecc must lie in [0, 1) (got %R)", vorn::Ref::steal(PyFloat_FromDouble(ecc)).get());
  } else if (!(std::isfinite(radius) && radius > 0.0)) {
    PyErr_Format(PyExc_ValueError, "radius must be finite and positive (got %R)",
                 vorn::Ref::steal(PyFloat_FromDouble(radius)).get());
  } else if (depth < 0 || depth > max_subdivisions) {
    PyErr_Format(PyExc_ValueError, "depth must lie in 0..%d (got %d)", max_subdivisions, depth);
  }
  // Only the first failing check raises, and the value -1 tells the caller an exception is
  // pending.
  return PyErr_Occurred() ? -1 : 0;
}

// Arguments are parsed, converted into the instance's fields and checked in that order; then the
// mesh is built. A failure at any stage stops the rest and adds a traceback.
int initialise(ClippedBallGeometryObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.scene.geometry.clipped_ball_geometry.ClippedBallGeometry.__cinit__";
  PyObject* names[] = {str_ecc, str_radius, str_depth};
  PyObject* values[3];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0 ||
      vorn::to_double(values[0], self->ecc) < 0 || vorn::to_double(values[1], self->radius) < 0 ||
      vorn::to_int32(values[2], self->depth) < 0 || check(self->ecc, self->radius, self->depth) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  // Called through the table with skip_override 0, so a subclass override of build also runs at
  // construction. The None it returns is released here.
  vorn::Ref built = vorn::Ref::steal(self->table->build(self, 0));
  if (!built) {
    VORN_TRACEBACK(name);
    return -1;
  }
  return 0;
}

template <PyObject* ClippedBallGeometryObject::*Member>
PyObject* get_member(PyObject* self, void*) {
  // Returns a new reference to the member object.
  return Py_NewRef(GeometryClass::cast(self)->*Member);
}
template <double ClippedBallGeometryObject::*Member>
PyObject* get_number(PyObject* self, void*) {
  return PyFloat_FromDouble(GeometryClass::cast(self)->*Member);
}
// An int32 always fits in a C long.
PyObject* get_depth(PyObject* self, void*) { return PyLong_FromLong(GeometryClass::cast(self)->depth); }
PyObject* get_polar_radius(PyObject* self, void*) {
  const ClippedBallGeometryObject* g = GeometryClass::cast(self);
  // Computed on each read with the same formula build uses for b.
  return PyFloat_FromDouble(g->radius * std::sqrt(1.0 - g->ecc * g->ecc));
}

PyMethodDef methods[] = {
    {"build", build_wrapper, METH_NOARGS, "ClippedBallGeometry.build(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// Every entry has a null setter, so these attributes are read-only from Python.
PyGetSetDef properties[] = {
    {"vertex_array", get_member<&ClippedBallGeometryObject::vertex_array>, nullptr, nullptr, nullptr},
    {"vertex_description", get_member<&ClippedBallGeometryObject::vertex_description>, nullptr, nullptr, nullptr},
    {"vertex_buffer", get_member<&ClippedBallGeometryObject::vertex_buffer>, nullptr, nullptr, nullptr},
    {"elementstore", get_member<&ClippedBallGeometryObject::elementstore>, nullptr, nullptr, nullptr},
    {"ecc", get_number<&ClippedBallGeometryObject::ecc>, nullptr, nullptr, nullptr},
    {"radius", get_number<&ClippedBallGeometryObject::radius>, nullptr, "equatorial radius, km", nullptr},
    {"polar_radius", get_polar_radius, nullptr, "radius * sqrt(1 - ecc^2), km", nullptr},
    {"depth", get_depth, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_clipped_ball_geometry =
    "ClippedBallGeometry(ecc, radius, depth)\n"
    "\n"
    "The mesh of an ellipsoid of revolution about z (a subdivided icosahedron), with its vertex buffer,\n"
    "vertex array and index buffer; the Earth, its air and ClippedBall are drawn with it.\n"
    "\n"
    "ecc: the eccentricity of its meridians (0 for a sphere). radius: its equatorial radius, in km.\n"
    "depth: its tessellation depth, how many times the icosahedron's triangles are split.";

int init_classes(Module& m) {
  // The sphere classes are imported and the vertex buffer class readied before the geometry class;
  // any failure stops the load.
  if (import_sphere_geometry_classes(m) < 0 ||
      ready_sphere_vertex_buffer(m, "vorn.scene.geometry.clipped_ball_geometry.ClippedBallVertexBuffer",
                                 "ClippedBallVertexBuffer") < 0) {
    return -1;
  }
  // Both are installed before ready registers the class.
  GeometryClass::table = &geometry_table;
  GeometryClass::initialise = initialise;
  if (vorn::ready<GeometryClass>(m, "vorn.scene.geometry.clipped_ball_geometry.ClippedBallGeometry",
                                 "ClippedBallGeometry", sizeof(ClippedBallGeometryObject), methods, properties,
                                 true, nullptr, doc_clipped_ball_geometry) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Interned names used by initialise and build; the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_ecc, "ecc"),
    vorn::identifier(&str_radius, "radius"),
    vorn::identifier(&str_depth, "depth"),
    vorn::identifier(&str_build, "build"),
    {},
};

// m_size -1: the module keeps its state in globals.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "clipped_ball_geometry",
                          "The mesh of an ellipsoid of revolution, made by subdividing an icosahedron.",
                          -1, nullptr};

// Only strings and classes are set up; the sphere classes are imported inside init_classes.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.geometry.clipped_ball_geometry",
    .source_path = "vorn\\scene\\geometry\\clipped_ball_geometry.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Import entry point; loading happens in module_state.load.
PyMODINIT_FUNC PyInit_clipped_ball_geometry() { return module_state.load(); }
