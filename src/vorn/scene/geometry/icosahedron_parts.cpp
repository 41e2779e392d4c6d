// The classes an icosahedron mesh is made of: edges, triangles, the edge-midpoint table and the mesh data.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/geometry/icosahedron_geometry.hpp"

namespace vorn::scene::geometry {

namespace {

using opengl::Operation;
using opengl::fail;
using opengl::overridden;
using opengl::traced;
using EdgeClass = ExtensionClass<IcosahedronEdgeObject>;
using TriangleClass = ExtensionClass<IcosahedronTriangleObject>;
using EdgeTableClass = ExtensionClass<IcosahedronEdgeTableObject>;
using MeshDataClass = ExtensionClass<IcosahedronMeshDataObject>;

// Prepended by qualified() to each class name, giving the dotted type names passed to ready; the
// operation records below spell the same prefix out in full.
constexpr const char* prefix = "vorn.scene.geometry.icosahedron_geometry.";

// Interned method and parameter names, all set by ready_icosahedron_parts. The Operation records
// keep the addresses of these pointers rather than their values, so the records can be built
// statically while the strings are filled in later.
PyObject* str_contains;
PyObject* str_edge;
PyObject* str_find;
PyObject* str_insert;
PyObject* str_subdivide;
PyObject* str_triangle;
PyObject* str_vertex;
// read_indices uses these as keyword names: an edge reads the first two, "a" and "b", and a
// triangle reads all three.
PyObject* str_corners[3];  // "a", "b", "c"
PyObject* str_midpoint;

// Calls the IcosahedronEdge type itself, so initialise_edge orders the two indices. Returns a new
// reference, or null with the call's exception pending.
PyObject* new_edge(std::uint32_t a, std::uint32_t b) {
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(&EdgeClass::type), "II", a, b);
}

// Constructor arguments a, b (, c): vertex indices.
int read_indices(PyObject* args, PyObject* kwargs, std::uint32_t* out, int count, const char* qualified) {
  // Sized for the largest caller, a triangle; count is 2 or 3.
  PyObject* values[3];
  int status = vorn::parse_arguments("__cinit__", args, kwargs, str_corners, count, values);
  // Stops at the first argument that fails to convert. On any failure, one traceback entry under
  // `qualified` is added and the negative status is returned, so the constructor fails.
  for (int i = 0; status == 0 && i < count; ++i) status = to_uint32(values[i], "unsigned int", out[i]);
  if (status < 0) this_module().add_traceback(qualified, __LINE__, __LINE__);
  return status;
}

// ------------------------------------------------------------------------------------------------ edge

PyObject* contains_wrapper(PyObject* self, PyObject* vertex);
// Pairs the interned name with the C wrapper for the override check in contains; the dotted text
// names the operation in tracebacks.
const Operation op_contains{&str_contains, opengl::wrapper_address(contains_wrapper),
                            "vorn.scene.geometry.icosahedron_geometry.IcosahedronEdge.contains"};

// When skip_override is 0 and the override check handles the call, its boolean is returned as is.
// Otherwise the vertex matches either end. Example: edge (3, 7) contains 7 but not 5.
bool contains(IcosahedronEdgeObject* self, std::uint32_t vertex, int skip_override) {
  bool result = false;
  if (opengl::overridden_plain(op_contains, skip_override, self, result, vertex)) return result;
  return vertex == self->first || vertex == self->second;
}
// Slot table for edges, installed as EdgeClass::table by ready_icosahedron_parts.
const IcosahedronEdgeTable edge_table = {contains};

// Passes 1 as skip_override, so a call arriving through the Python method runs the native body
// without checking for an override again. A value that does not convert to an unsigned int fails
// under op_contains.
PyObject* contains_wrapper(PyObject* self, PyObject* vertex) {
  std::uint32_t index;
  if (to_uint32(vertex, "unsigned int", index) < 0) return fail(op_contains);
  return PyBool_FromLong(contains(EdgeClass::cast(self), index, 1));
}

int initialise_edge(IcosahedronEdgeObject* self, PyObject* args, PyObject* kwargs) {
  std::uint32_t v[2];
  if (read_indices(args, kwargs, v, 2, "vorn.scene.geometry.icosahedron_geometry.IcosahedronEdge.__cinit__") < 0) {
    return -1;
  }
  // Stores the smaller index first. IcosahedronEdge(7, 3) and IcosahedronEdge(3, 7) both give
  // first 3 and second 7, so the edge table sees one key for both directions of a shared edge.
  self->first = std::min(v[0], v[1]);
  self->second = std::max(v[0], v[1]);
  return 0;
}

// Getter only: an edge's ends cannot be reassigned from Python once constructed.
PyObject* get_first(PyObject* self, void*) { return PyLong_FromUnsignedLong(EdgeClass::cast(self)->first); }
PyObject* get_second(PyObject* self, void*) { return PyLong_FromUnsignedLong(EdgeClass::cast(self)->second); }

PyMethodDef edge_methods[] = {
    {"contains", contains_wrapper, METH_O, "IcosahedronEdge.contains(self, unsigned int vertex) -> bool"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef edge_properties[] = {
    {"first", get_first, nullptr, nullptr, nullptr},
    {"second", get_second, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- triangle

PyObject* edge_wrapper(PyObject* self, PyObject* side);
const Operation op_edge{&str_edge, opengl::wrapper_address(edge_wrapper),
                        "vorn.scene.geometry.icosahedron_geometry.IcosahedronTriangle.edge"};

// Side i runs from corner i to corner i+1; the fourth slot repeats a, so side 2 closes the loop.
// Example: triangle (4, 9, 2), side 2 reads corners[2]=2 and corners[3]=4, giving an edge stored
// as (2, 4).
PyObject* edge(IcosahedronTriangleObject* self, std::int32_t side, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_edge, skip_override, self, result, side)) return traced(op_edge, result);
  const std::uint32_t corners[4] = {self->a, self->b, self->c, self->a};
  // This check must come before the indexing below, which reads up to corners[side + 1]; an
  // out-of-range side raises IndexError under op_edge.
  if (side < 0 || side > 2) {
    PyErr_Format(PyExc_IndexError, "triangle side %d out of range 0..2", side);
    return fail(op_edge);
  }
  return traced(op_edge, new_edge(corners[side], corners[side + 1]));
}
const IcosahedronTriangleTable triangle_table = {edge};

PyObject* edge_wrapper(PyObject* self, PyObject* side) {
  std::int32_t index;
  // Integers outside the int32 range fail here, before the 0..2 check in edge.
  if (to_int32(side, index) < 0) return fail(op_edge);
  return edge(TriangleClass::cast(self), index, 1);
}

int initialise_triangle(IcosahedronTriangleObject* self, PyObject* args, PyObject* kwargs) {
  std::uint32_t v[3];
  if (read_indices(args, kwargs, v, 3,
                   "vorn.scene.geometry.icosahedron_geometry.IcosahedronTriangle.__cinit__") < 0) {
    return -1;
  }
  // Kept in the given order, unlike an edge's ends, so the winding order is preserved.
  self->a = v[0];
  self->b = v[1];
  self->c = v[2];
  return 0;
}

// One getter per corner: the member pointer chosen in triangle_properties selects a, b or c.
template <std::uint32_t IcosahedronTriangleObject::*Corner>
PyObject* get_corner(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(TriangleClass::cast(self)->*Corner);
}

PyMethodDef triangle_methods[] = {
    {"edge", edge_wrapper, METH_O, "IcosahedronTriangle.edge(self, int side)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef triangle_properties[] = {
    {"a", get_corner<&IcosahedronTriangleObject::a>, nullptr, nullptr, nullptr},
    {"b", get_corner<&IcosahedronTriangleObject::b>, nullptr, nullptr, nullptr},
    {"c", get_corner<&IcosahedronTriangleObject::c>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------ edge table

PyObject* find_wrapper(PyObject* self, PyObject* edge);
PyObject* insert_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
const Operation op_find{&str_find, opengl::wrapper_address(find_wrapper),
                        "vorn.scene.geometry.icosahedron_geometry.IcosahedronEdgeTable.find"};
const Operation op_insert{&str_insert, opengl::wrapper_address(insert_wrapper),
                          "vorn.scene.geometry.icosahedron_geometry.IcosahedronEdgeTable.insert"};

// Looks up the midpoint stored for the edge's (first, second) pair. A negative lookup result, or a
// value too large for the int32 return, comes back as -1.
std::int32_t find(IcosahedronEdgeTableObject* self, IcosahedronEdgeObject* edge, int skip_override) {
  std::int32_t result = -1;
  if (opengl::overridden_plain(op_find, skip_override, self, result, reinterpret_cast<PyObject*>(edge))) {
    return result;
  }
  const std::int64_t found = self->midpoints.find(edge->first, edge->second);
  return found < 0 || found > INT32_MAX ? -1 : static_cast<std::int32_t>(found);
}

// The midpoint is stored under the edge's ordered pair. An allocation failure inside the table
// becomes MemoryError, not a C++ exception crossing into Python.
PyObject* insert(IcosahedronEdgeTableObject* self, IcosahedronEdgeObject* edge, std::uint32_t midpoint,
                 int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_insert, skip_override, self, result, reinterpret_cast<PyObject*>(edge), midpoint)) {
    return traced(op_insert, result);
  }
  try {
    self->midpoints.insert(edge->first, edge->second, midpoint);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return fail(op_insert);
  }
  Py_RETURN_NONE;
}
const IcosahedronEdgeTableTable edge_table_table = {find, insert};

// Returns null after fail(op) when the object is not an IcosahedronEdge, so both wrappers return
// null straight away.
IcosahedronEdgeObject* edge_argument(PyObject* object, const Operation& op) {
  if (check_argument_type(object, &EdgeClass::type, "edge", false) < 0) {
    fail(op);
    return nullptr;
  }
  return EdgeClass::cast(object);
}

PyObject* find_wrapper(PyObject* self, PyObject* object) {
  IcosahedronEdgeObject* e = edge_argument(object, op_find);
  return e ? PyLong_FromLong(find(EdgeTableClass::cast(self), e, 1)) : nullptr;
}

// Both arguments are required. The midpoint is converted before the edge's type is checked, so a
// bad midpoint is reported even when the edge is also wrong.
PyObject* insert_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_edge, str_midpoint};
  PyObject* values[2];
  std::uint32_t midpoint;
  if (vorn::parse_arguments("insert", args, kwargs, names, 2, values) < 0 ||
      to_uint32(values[1], "unsigned int", midpoint) < 0) {
    return fail(op_insert);
  }
  IcosahedronEdgeObject* e = edge_argument(values[0], op_insert);
  return e ? insert(EdgeTableClass::cast(self), e, midpoint, 1) : nullptr;
}

// len() of a table is the number of edges stored in it.
Py_ssize_t edge_table_length(PyObject* self) {
  return static_cast<Py_ssize_t>(EdgeTableClass::cast(self)->midpoints.size());
}
// Only the length slot is filled; the table supports no indexing or iteration through this
// protocol.
PySequenceMethods edge_table_sequence = {.sq_length = edge_table_length};

PyMethodDef edge_table_methods[] = {
    {"find", find_wrapper, METH_O, "IcosahedronEdgeTable.find(self, IcosahedronEdge edge) -> int"},
    {"insert", vorn::method(insert_wrapper), METH_VARARGS | METH_KEYWORDS,
     "IcosahedronEdgeTable.insert(self, IcosahedronEdge edge, unsigned int midpoint)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------- mesh data

PyObject* subdivide_wrapper(PyObject* self, PyObject*);
PyObject* triangle_wrapper(PyObject* self, PyObject* index);
PyObject* vertex_wrapper(PyObject* self, PyObject* index);
const Operation op_subdivide{&str_subdivide, opengl::wrapper_address(subdivide_wrapper),
                             "vorn.scene.geometry.icosahedron_geometry.IcosahedronMeshData.subdivide"};
const Operation op_triangle{&str_triangle, opengl::wrapper_address(triangle_wrapper),
                            "vorn.scene.geometry.icosahedron_geometry.IcosahedronMeshData.triangle"};
const Operation op_vertex{&str_vertex, opengl::wrapper_address(vertex_wrapper),
                          "vorn.scene.geometry.icosahedron_geometry.IcosahedronMeshData.vertex"};

// Refuses once max_subdivisions is reached. The counter is increased only after subdivide returns,
// so a MemoryError leaves subdivisions unchanged.
PyObject* subdivide_mesh(IcosahedronMeshDataObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_subdivide, skip_override, self, result)) return traced(op_subdivide, result);
  if (self->subdivisions >= max_subdivisions) {
    PyErr_Format(PyExc_ValueError, "an icosahedron mesh is subdivided at most %d times", max_subdivisions);
    return fail(op_subdivide);
  }
  try {
    subdivide(self->mesh);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return fail(op_subdivide);
  }
  ++self->subdivisions;
  Py_RETURN_NONE;
}

// Negative indices are refused, not counted from the end. Example: with 20 triangles, index 20
// raises "index 20 out of range 0..19"; an empty sequence reports 0..-1.
bool in_range(std::int32_t index, std::size_t size, const Operation& op) {
  if (index >= 0 && static_cast<std::size_t>(index) < size) return true;
  PyErr_Format(PyExc_IndexError, "index %d out of range 0..%zd", index, static_cast<Py_ssize_t>(size) - 1);
  fail(op);
  return false;
}

// Each call builds a new IcosahedronTriangle from the stored corners, so later changes to the mesh
// do not reach triangles already returned.
PyObject* triangle(IcosahedronMeshDataObject* self, std::int32_t index, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_triangle, skip_override, self, result, index)) return traced(op_triangle, result);
  if (!in_range(index, self->mesh.triangles.size(), op_triangle)) return nullptr;
  const Triangle& t = self->mesh.triangles[static_cast<std::size_t>(index)];
  return traced(op_triangle,
                PyObject_CallFunction(reinterpret_cast<PyObject*>(&TriangleClass::type), "III", t.a, t.b, t.c));
}

// The vertex comes back as a new (x, y, z) tuple of floats, copied from the double vector.
PyObject* vertex(IcosahedronMeshDataObject* self, std::int32_t index, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_vertex, skip_override, self, result, index)) return traced(op_vertex, result);
  if (!in_range(index, self->mesh.vertices.size(), op_vertex)) return nullptr;
  const glm::dvec3& v = self->mesh.vertices[static_cast<std::size_t>(index)];
  return traced(op_vertex, Py_BuildValue("(ddd)", v.x, v.y, v.z));
}

// Slot table for mesh data; the order subdivide, triangle, vertex is how IcosahedronMeshDataTable
// is initialised here.
const IcosahedronMeshDataTable mesh_data_table = {subdivide_mesh, triangle, vertex};

PyObject* subdivide_wrapper(PyObject* self, PyObject*) { return subdivide_mesh(MeshDataClass::cast(self), 1); }

// Shared by triangle_wrapper and vertex_wrapper: converts the index to int32, reporting a failure
// under the given operation, then runs the operation with the override check skipped.
PyObject* indexed(PyObject* self, PyObject* argument, const Operation& op,
                  PyObject* (*operation)(IcosahedronMeshDataObject*, std::int32_t, int)) {
  std::int32_t index;
  if (to_int32(argument, index) < 0) return fail(op);
  return operation(MeshDataClass::cast(self), index, 1);
}
PyObject* triangle_wrapper(PyObject* self, PyObject* index) { return indexed(self, index, op_triangle, triangle); }
PyObject* vertex_wrapper(PyObject* self, PyObject* index) { return indexed(self, index, op_vertex, vertex); }

// Takes no arguments and replaces the mesh with a fresh icosahedron(), turning an allocation
// failure into an exception. subdivisions is reset only when both steps succeed.
int initialise_mesh_data(IcosahedronMeshDataObject* self, PyObject* args, PyObject* kwargs) {
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0 ||
      vorn::allocate_or_raise([&] { self->mesh = icosahedron(); }) < 0) {
    this_module().add_traceback("vorn.scene.geometry.icosahedron_geometry.IcosahedronMeshData.__cinit__", __LINE__,
                                __LINE__);
    return -1;
  }
  self->subdivisions = 0;
  return 0;
}

// Counts come from the current mesh, so they grow after each subdivide.
PyObject* get_vertex_count(PyObject* self, void*) {
  return PyLong_FromSize_t(MeshDataClass::cast(self)->mesh.vertices.size());
}
PyObject* get_triangle_count(PyObject* self, void*) {
  return PyLong_FromSize_t(MeshDataClass::cast(self)->mesh.triangles.size());
}
PyObject* get_subdivisions(PyObject* self, void*) { return PyLong_FromLong(MeshDataClass::cast(self)->subdivisions); }

PyMethodDef mesh_data_methods[] = {
    {"subdivide", subdivide_wrapper, METH_NOARGS, "IcosahedronMeshData.subdivide(self)"},
    {"triangle", triangle_wrapper, METH_O, "IcosahedronMeshData.triangle(self, int index)"},
    {"vertex", vertex_wrapper, METH_O, "IcosahedronMeshData.vertex(self, int index)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef mesh_data_properties[] = {
    {"vertex_count", get_vertex_count, nullptr, nullptr, nullptr},
    {"triangle_count", get_triangle_count, nullptr, nullptr, nullptr},
    {"subdivisions", get_subdivisions, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Returns a std::string; ready_icosahedron_parts keeps the results in statics so their c_str
// pointers stay valid.
std::string qualified(const char* name) { return std::string(prefix) + name; }

}  // namespace

// Gives other files the mesh data type object without exposing the anonymous-namespace glue.
PyTypeObject* icosahedron_mesh_data_type() { return &MeshDataClass::type; }

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_icosahedron_edge =
    "IcosahedronEdge(a, b)\n"
    "\n"
    "An edge between two vertices of a subdivided icosahedron.\n"
    "\n"
    "a, b: the indices of its two vertices.";
constexpr const char* doc_icosahedron_triangle =
    "IcosahedronTriangle(a, b, c)\n"
    "\n"
    "A triangle of a subdivided icosahedron, by its three vertices.\n"
    "\n"
    "a, b, c: the indices of its vertices, in winding order.";
constexpr const char* doc_icosahedron_edge_table =
    "IcosahedronEdgeTable()\n"
    "\n"
    "The midpoint vertex made for each edge while a mesh is subdivided, so that neighbouring triangles\n"
    "share it (insert, find). Takes no arguments.";
constexpr const char* doc_icosahedron_mesh_data =
    "IcosahedronMeshData()\n"
    "\n"
    "The vertices and triangles of an icosahedron on the unit sphere, split further by subdivide. Takes\n"
    "no arguments.";

// The strings are interned first because read_indices, insert_wrapper and the Operation records
// read them. Slot tables and hooks are then set on each class before ready, which sees them when
// the type is made.
int ready_icosahedron_parts(Module& m) {
  const std::pair<PyObject**, const char*> texts[] = {{&str_contains, "contains"}, {&str_edge, "edge"},
                                                      {&str_find, "find"},         {&str_insert, "insert"},
                                                      {&str_subdivide, "subdivide"}, {&str_triangle, "triangle"},
                                                      {&str_vertex, "vertex"},     {&str_corners[0], "a"},
                                                      {&str_corners[1], "b"},      {&str_corners[2], "c"},
                                                      {&str_midpoint, "midpoint"}};
  for (const auto& [slot, text] : texts) {
    // Returns at the first string that cannot be interned; strings made before it stay set.
    if (!(*slot = PyUnicode_InternFromString(text))) return m.fail(__LINE__);
  }
  // Static, so the name buffers outlive this call; the pointers handed to ready must stay valid
  // while the types exist.
  static const std::string edge_name = qualified("IcosahedronEdge"), triangle_name = qualified("IcosahedronTriangle"),
                           edge_table_name = qualified("IcosahedronEdgeTable"),
                           mesh_data_name = qualified("IcosahedronMeshData");
  EdgeClass::table = &edge_table;
  EdgeClass::initialise = initialise_edge;
  TriangleClass::table = &triangle_table;
  TriangleClass::initialise = initialise_triangle;
  EdgeTableClass::table = &edge_table_table;
  // The edge table has no native fields to fill; its initialiser only rejects arguments.
  EdgeTableClass::initialise = [](IcosahedronEdgeTableObject*, PyObject* args, PyObject* kwargs) {
    return vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr);
  };
  // The table and the mesh are C++ objects inside the Python object's memory. These hooks run
  // their constructor and destructor in place at object creation and destruction.
  EdgeTableClass::construct_native = [](IcosahedronEdgeTableObject* self) { std::construct_at(&self->midpoints); };
  EdgeTableClass::destroy_native = [](IcosahedronEdgeTableObject* self) { std::destroy_at(&self->midpoints); };
  // Set before ready so len() works on edge tables.
  EdgeTableClass::type.tp_as_sequence = &edge_table_sequence;
  MeshDataClass::table = &mesh_data_table;
  MeshDataClass::initialise = initialise_mesh_data;
  MeshDataClass::construct_native = [](IcosahedronMeshDataObject* self) { std::construct_at(&self->mesh); };
  MeshDataClass::destroy_native = [](IcosahedronMeshDataObject* self) { std::destroy_at(&self->mesh); };
  // The four classes are readied in order, and the chain stops at the first failure.
  if (ready<EdgeClass>(m, edge_name.c_str(), "IcosahedronEdge", sizeof(IcosahedronEdgeObject), edge_methods,
                       edge_properties, false, nullptr, doc_icosahedron_edge) < 0 ||
      ready<TriangleClass>(m, triangle_name.c_str(), "IcosahedronTriangle", sizeof(IcosahedronTriangleObject),
                           triangle_methods, triangle_properties, false, nullptr, doc_icosahedron_triangle) < 0 ||
      ready<EdgeTableClass>(m, edge_table_name.c_str(), "IcosahedronEdgeTable", sizeof(IcosahedronEdgeTableObject),
                            edge_table_methods, nullptr, false, nullptr, doc_icosahedron_edge_table) < 0 ||
      ready<MeshDataClass>(m, mesh_data_name.c_str(), "IcosahedronMeshData", sizeof(IcosahedronMeshDataObject),
                           mesh_data_methods, mesh_data_properties, false, nullptr, doc_icosahedron_mesh_data) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

}  // namespace vorn::scene::geometry
