// vorn.scene.geometry.view_pyramid_mesh: the truncated view pyramid between the near rectangle at
// z = near and the same rectangle scaled by far / near at z = far.
#include "vorn/scene/geometry/view_pyramid_mesh.hpp"

#include <cmath>

#include "vorn/scene/geometry/box_mesh.hpp"
#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_frame.hpp"
#include "vorn/scene/geometry/mesh_imports.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::scene::geometry;
using Mesh = ViewPyramidMeshObject;

// The qualified names used for tracebacks of the constructor and the two primitives, then the two
// method docstrings; MeshPrimitives takes them as a template argument, so the object is constexpr.
constexpr MeshNames names{
    "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.__cinit__",
    "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.add_vertices",
    "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.add_single",
    "ViewPyramidMesh.add_vertices(self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3) -> void",
    "ViewPyramidMesh.add_single(self, Vector3 v0, Vector3 v1, Vector3 v2) -> void",
};
constexpr const char* create_from_fov_aspect_name =
    "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.create_from_fov_aspect";
using Frame = MeshPrimitives<Mesh, names>;
using MeshGlue = MeshClass<Mesh>;  // the class itself, for the static method

// Keyword names, interned at load from the strings table; parse_doubles matches the arguments
// against them in order.
PyObject* str_planes[6];
PyObject* str_fov_parameters[4];
PyObject* str_create_from_fov_aspect;

// Slot order is add_vertices, then add_single, as ViewPyramidMeshTable expects.
const ViewPyramidMeshTable table = {Frame::add_vertices, Frame::add_single};

int build(Mesh* self) {
  // A zero near plane would divide by zero in the scale below.
  if (self->near == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division");
    return -1;
  }
  // With near 0.1 and far 100 the scale is 1000, so the far face is the near rectangle grown a
  // thousand times, at z = 100.
  const double scale = self->far / self->near;
  return add_box(self, box_corners(self->left, self->right, self->bottom, self->top, self->near, self->far, scale));
}

int initialise(Mesh* self, PyObject* args, PyObject* kwargs) {
  double planes[6];
  // Six doubles, in keyword order left, right, bottom, top, near, far; a failure is traced under
  // the constructor's name.
  if (parse_doubles("__cinit__", args, kwargs, str_planes, planes) < 0) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  self->left = planes[0];
  self->right = planes[1];
  self->bottom = planes[2];
  self->top = planes[3];
  self->near = planes[4];
  self->far = planes[5];
  // construct_mesh receives build as a callback, so a ZeroDivisionError from build fails the
  // construction.
  if (construct_mesh(self, [self] { return build(self); }) < 0) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  return 0;
}

// Static: the planes of a symmetric pyramid from its vertical field of view and aspect ratio.
PyObject* create_from_fov_aspect(PyObject*, PyObject* args, PyObject* kwargs) {
  double values[4];
  if (parse_doubles("create_from_fov_aspect", args, kwargs, str_fov_parameters, values) < 0) {
    VORN_TRACEBACK(create_from_fov_aspect_name);
    return nullptr;
  }
  const auto [vertical_fov_rad, aspect_ratio, near, far] = values;
  // Half the vertical angle gives the near face's half-height. Near 60 degrees (1.0472) with near
  // 1 gives height 0.577, and aspect 1.5 gives width 0.866, so the planes are -0.866, 0.866,
  // -0.577, 0.577, 1, far.
  const double tangent = std::tan(vertical_fov_rad * 0.5);
  const double height = tangent * near;
  const double width = height * aspect_ratio;
  // Always builds the base class through its constructor, so near = 0 still raises
  // ZeroDivisionError from build.
  PyObject* mesh = PyObject_CallFunction(reinterpret_cast<PyObject*>(&MeshGlue::type), "dddddd", -width, width,
                                         -height, height, near, far);
  if (!mesh) VORN_TRACEBACK(create_from_fov_aspect_name);
  return mesh;
}

PyMethodDef methods[] = {
    Frame::add_vertices_method(),
    Frame::add_single_method(),
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Kept apart from methods so that it can become a static method once the class is ready.
PyMethodDef create_from_fov_aspect_definition = {
    "create_from_fov_aspect", vorn::method(create_from_fov_aspect), METH_VARARGS | METH_KEYWORDS,
    "ViewPyramidMesh.create_from_fov_aspect(double vertical_fov_rad, double aspect_ratio, double near, double far)"};

constexpr const char* doc_view_pyramid_mesh =
    "ViewPyramidMesh(left, right, bottom, top, near, far)\n"
    "\n"
    "The mesh of a truncated view pyramid (a camera's frustum) with its apex at the origin, in\n"
    "double-single vertices; ViewPyramidMesh.create_from_fov_aspect(vertical_fov_rad, aspect_ratio, near,\n"
    "far) makes one from a field of view.\n"
    "\n"
    "left, right, bottom, top: the edges of its near face (x and y at z = near). near, far: the z of its\n"
    "near and far faces; the far face is the near one scaled by far / near.";

int init_classes(Module& m) {
  // Readies the FrustumVertexBuffer class and the ViewPyramidMesh class with the primitive table,
  // constructor and methods.
  return ready_mesh_classes(m, "vorn.scene.geometry.view_pyramid_mesh", "FrustumVertexBuffer",
                            "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh", "ViewPyramidMesh", table,
                            initialise, methods, doc_view_pyramid_mesh);
}

// The plain function goes into the class's dictionary, is read back through the class and is replaced
// by its staticmethod wrapper.
int make_static_method(Module& m) {
  PyObject* type = reinterpret_cast<PyObject*>(&MeshGlue::type);
  Ref module_name = Ref::steal(PyUnicode_FromString(m.dotted_name()));
  // The module name becomes the function's __module__.
  Ref function = Ref::steal(module_name ? PyCFunction_NewEx(&create_from_fov_aspect_definition, nullptr,
                                                            module_name.get())
                                        : nullptr);
  // The function goes straight into tp_dict, so PyType_Modified has to follow, or the type's
  // attribute cache could serve a stale entry to the read-back.
  if (!function || PyDict_SetItem(MeshGlue::type.tp_dict, str_create_from_fov_aspect, function.get()) < 0) {
    return m.fail(__LINE__);
  }
  PyType_Modified(&MeshGlue::type);
  // Reading through the class yields the stored function; the staticmethod wrapper lets both the
  // class and its instances call it without passing self.
  Ref read_back = Ref::steal(PyObject_GetAttr(type, str_create_from_fov_aspect));
  Ref wrapped = Ref::steal(read_back ? PyStaticMethod_New(read_back.get()) : nullptr);
  // Overwrites the same key, replacing the plain function with its wrapper.
  if (!wrapped || PyDict_SetItem(MeshGlue::type.tp_dict, str_create_from_fov_aspect, wrapped.get()) < 0) {
    return m.fail(__LINE__);
  }
  PyType_Modified(&MeshGlue::type);
  return 0;
}

// The unpickle function is defined only if the static method was installed.
int body(Module& m) { return make_static_method(m) < 0 ? -1 : define_unpickle_function(m); }

// Each identifier fills one interned-string pointer at load. near and far appear twice because the
// two keyword lists have separate arrays. The empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_planes[0], "left"),
    vorn::identifier(&str_planes[1], "right"),
    vorn::identifier(&str_planes[2], "bottom"),
    vorn::identifier(&str_planes[3], "top"),
    vorn::identifier(&str_planes[4], "near"),
    vorn::identifier(&str_planes[5], "far"),
    vorn::identifier(&str_fov_parameters[0], "vertical_fov_rad"),
    vorn::identifier(&str_fov_parameters[1], "aspect_ratio"),
    vorn::identifier(&str_fov_parameters[2], "near"),
    vorn::identifier(&str_fov_parameters[3], "far"),
    vorn::identifier(&str_create_from_fov_aspect, "create_from_fov_aspect"),
    {},
};

// An m_size of -1 marks a module that keeps its state in globals.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "view_pyramid_mesh", nullptr, -1, nullptr};

// The hooks that Module runs: the strings, class readying, the imports from other modules, and
// body.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.geometry.view_pyramid_mesh",
    .source_path = "vorn\\scene\\geometry\\view_pyramid_mesh.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = imports::import_classes,
    .import_functions = imports::import_functions,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

// Entry point; the whole load goes through module_state.
PyMODINIT_FUNC PyInit_view_pyramid_mesh() { return module_state.load(); }
