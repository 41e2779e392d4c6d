// vorn.scene.geometry.cuboid_mesh: a box of the given edge lengths centred at the origin.
#include "vorn/scene/geometry/cuboid_mesh.hpp"

#include "vorn/scene/geometry/box_mesh.hpp"
#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_frame.hpp"
#include "vorn/scene/geometry/mesh_imports.hpp"

namespace {

using vorn::Module;
using namespace vorn::scene::geometry;
using Mesh = CuboidMeshObject;

// The trace names for construction and the two methods, then the docstrings of the two methods
// that MeshPrimitives exposes.
constexpr MeshNames names{
    "vorn.scene.geometry.cuboid_mesh.CuboidMesh.__cinit__",
    "vorn.scene.geometry.cuboid_mesh.CuboidMesh.add_vertices",
    "vorn.scene.geometry.cuboid_mesh.CuboidMesh.add_single",
    "CuboidMesh.add_vertices(self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3) -> void",
    "CuboidMesh.add_single(self, Vector3 v0, Vector3 v1, Vector3 v2) -> void",
};
using Frame = MeshPrimitives<Mesh, names>;

// The keyword names in x, y, z order, filled from the string table below.
PyObject* str_sizes[3];

// The two primitive slots that add_box calls back into through self->table.
const CuboidMeshTable table = {Frame::add_vertices, Frame::add_single};

int initialise(Mesh* self, PyObject* args, PyObject* kwargs) {
  double sizes[3];
  // Fills sizes in the order of str_sizes, so sizes[0] is size_x.
  if (parse_doubles("__cinit__", args, kwargs, str_sizes, sizes) < 0) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  // Stored before the mesh is built.
  self->size_x = sizes[0];
  self->size_y = sizes[1];
  self->size_z = sizes[2];
  // Half extents. Sizes (2, 4, 6) give corners at x = ±1, y = ±2 and z = ±3.
  const double hx = self->size_x * 0.5, hy = self->size_y * 0.5, hz = self->size_z * 0.5;
  // Scale 1.0 makes the far rectangle at z = +hz the same as the near one at z = -hz, giving a box
  // rather than a pyramid. construct_mesh runs the lambda and reports its failure.
  if (construct_mesh(self, [&] { return add_box(self, box_corners(-hx, hx, -hy, hy, -hz, hz, 1.0)); }) < 0) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  return 0;
}

// Python methods, ending in the sentinel entry.
PyMethodDef methods[] = {
    Frame::add_vertices_method(),
    Frame::add_single_method(),
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// Class docstring passed to ready_mesh_classes.
constexpr const char* doc_cuboid_mesh =
    "CuboidMesh(size_x, size_y, size_z)\n"
    "\n"
    "The mesh of a box centred on the origin, in double-single vertices, with its faces and edges.\n"
    "\n"
    "size_x, size_y, size_z: its size along x, y and z.";

int init_classes(Module& m) {
  // Readies the BoxVertexBuffer class and then CuboidMesh with its table, initialiser, methods and
  // docstring.
  return ready_mesh_classes(m, "vorn.scene.geometry.cuboid_mesh", "BoxVertexBuffer",
                            "vorn.scene.geometry.cuboid_mesh.CuboidMesh", "CuboidMesh", table, initialise, methods,
                            doc_cuboid_mesh);
}

// The order matches the indexes parse_doubles fills; the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_sizes[0], "size_x"),
    vorn::identifier(&str_sizes[1], "size_y"),
    vorn::identifier(&str_sizes[2], "size_z"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "cuboid_mesh", nullptr, -1, nullptr};

// Class and function imports come from the shared mesh imports, and body adds the unpickle
// function to the module.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.geometry.cuboid_mesh",
    .source_path = "vorn\\scene\\geometry\\cuboid_mesh.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = imports::import_classes,
    .import_functions = imports::import_functions,
    .body = define_unpickle_function,
};
Module module_state{module_definition};

}  // namespace

// Import entry point; loading happens in module_state.load.
PyMODINIT_FUNC PyInit_cuboid_mesh() { return module_state.load(); }
