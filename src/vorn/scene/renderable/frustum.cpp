// vorn.scene.renderable.frustum: Frustum, drawn with the cone shaders, and its static constructor from a
// camera's vertical field of view and aspect ratio.
#include "vorn/scene/renderable/frustum.hpp"

#include <cmath>
#include <iterator>

#include "vorn/runtime/classes.hpp"
#include "vorn/scene/geometry/view_pyramid_mesh.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape {

namespace {

namespace geometry = vorn::scene::geometry;

// Traceback entry added by create_from_fov_aspect on every failure, whether in argument parsing or
// in the Frustum call that follows.
constexpr const char* create_name = "vorn.scene.renderable.frustum.Frustum.create_from_fov_aspect";

// The constructor's reals, in the order create_from_fov_aspect passes them positionally: left,
// right, bottom, top, near, far, with color after them.
const Parameter parameters[] = {
    {"left", Conversion::real}, {"right", Conversion::real}, {"bottom", Conversion::real},
    {"top", Conversion::real},  {"near", Conversion::real},  {"far", Conversion::real},
};

// geometry_index 1 in the description picks view_pyramid_mesh from this list, so the two entries
// must keep their order.
const ClassImport mesh_classes[] = {catalogue::frustum_vertex_buffer, catalogue::view_pyramid_mesh};

// Keyword names of create_from_fov_aspect; their order fixes which slot of values each argument
// lands in.
const char* const create_parameters[] = {"vertical_fov_rad", "aspect_ratio", "near", "far", "color"};
// Filled by intern_create_names while the module loads; parse_arguments reads it on each call.
PyObject* create_names[std::size(create_parameters)];

// Stops at the first name that fails to intern; names interned before it stay in the array.
int intern_create_names(Module& m) {
  for (std::size_t i = 0; i < std::size(create_parameters); ++i) {
    if (!(create_names[i] = PyUnicode_InternFromString(create_parameters[i]))) return m.fail(__LINE__);
  }
  return 0;
}

// The frustum whose near rectangle is centred on the axis, `near` tall per tan(fov / 2) and `aspect_ratio`
// times as wide. Always a Frustum, also when called through a subclass.
PyObject* create_from_fov_aspect(PyObject*, PyObject* args, PyObject* kwargs) {
  // values[0..4] hold fov, aspect, near, far and color as borrowed objects; color is only
  // type-checked here and is passed on as given.
  PyObject* values[std::size(create_names)];
  double vertical_fov, aspect_ratio, near, far;
  if (parse_arguments("create_from_fov_aspect", args, kwargs, create_names, std::size(create_names), values) < 0 ||
      to_double(values[0], vertical_fov) < 0 || to_double(values[1], aspect_ratio) < 0 ||
      to_double(values[2], near) < 0 || to_double(values[3], far) < 0 ||
      check_argument_type(values[4], color_type(), "color", true) < 0) {
    VORN_TRACEBACK(create_name);
    return nullptr;
  }
  // height and width are half-extents. For example, fov π/2, aspect 2 and near 0.5 give tangent 1,
  // height 0.5 and width 1, hence left -1, right 1, bottom -0.5 and top 0.5.
  const double tangent = std::tan(vertical_fov * 0.5);
  const double height = tangent * near;
  const double width = height * aspect_ratio;
  PyObject* frustum = PyObject_CallFunction(reinterpret_cast<PyObject*>(shape_type()), "ddddddO", -width, width,
                                            -height, height, near, far, values[4]);
  if (!frustum) VORN_TRACEBACK(create_name);
  return frustum;
}

const PyMethodDef methods[] = {
    {"create_from_fov_aspect", method(create_from_fov_aspect), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "Frustum.create_from_fov_aspect(double vertical_fov_rad, double aspect_ratio, double near, double far, "
     "Vector4f color)"},
};

}  // namespace

// init_constants runs intern_create_names so create_names is ready before any call. geometry_index
// and members must describe the same ViewPyramidMesh class.
const ShapeDescription description{
    .module_name = "vorn.scene.renderable.frustum",
    .class_name = "Frustum",
    .parameters = parameters,
    .vertex_shader = "cone\\cone_vs.glsl",
    .fragment_shader = "cone\\cone_fs.glsl",
    .settings = {.culling = true, .destination_alpha_factor = GL_ZERO, .depth_mask = false, .clamp_depth = true},
    .geometry_classes = mesh_classes,
    .geometry_index = 1,
    .members = GeometryMembers::of<geometry::ViewPyramidMeshObject>(),
    .module_doc = "A camera's view frustum drawn as a translucent solid with outlines and a pick identifier:\n"
                  "Frustum(left, right, bottom, top, near, far, color), or\n"
                  "Frustum.create_from_fov_aspect(vertical_fov_rad, aspect_ratio, near, far, color).",
    .methods = methods,
    .init_constants = intern_create_names,
};

}  // namespace vorn::scene::renderable::shape

// load_module is given the source path as the module's identifier.
PyMODINIT_FUNC PyInit_frustum() {
  return vorn::scene::renderable::shape::load_module("vorn\\scene\\renderable\\frustum.cpp");
}
