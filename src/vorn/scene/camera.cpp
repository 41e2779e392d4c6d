// vorn.scene.camera: Camera, the perspective camera the scene states and renderables look through.
#include "vorn/scene/camera.hpp"
#include "vorn/scene/camera_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "tensik/matrix.hpp"
#include "tensik/rectangle.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::scene::CameraObject;
using vorn::scene::CameraTable;
using CameraClass = vorn::ExtensionClass<CameraObject, &CameraObject::eye, &CameraObject::target,
                                         &CameraObject::up, &CameraObject::viewport>;

// Filled by import_classes before the class is readied; the reinterpret_casts below rely on
// objects of these types having the tensik layouts.
PyTypeObject* vector3_type;
PyTypeObject* matrix4_type;
PyTypeObject* rectanglef_type;

// Interned names, filled from the strings table at load: str_rectangle names the constructor's
// keyword and str_compute_depth is looked up to find a Python override.
PyObject* str_rectangle;
PyObject* str_compute_depth;

// Declared ahead because compute_depth hands its address to the dispatcher and camera_methods
// exposes it as the Python method.
PyObject* compute_depth_wrapper(PyObject* self, PyObject* position);

// Reads x, y and z without a type check; the setters and the constructor admit only Vector3
// objects into eye, target and up, which makes this valid.
glm::dvec3 load(PyObject* vector) { return vorn::scene::camera_vector(vector); }

// ------------------------------------------------------------------------------------------- matrices

// The view matrix; false with ValueError when eye, target and up span no view.
bool view_of(CameraObject* self, glm::dmat4& view) {
  // Fails when target equals eye, when up is parallel to target - eye, or when the cross product
  // is not finite; for example, eye (0, 0, 1), target (0, 0, 0) and up (0, 0, 1) fail.
  if (vorn::scene::camera_view(*self, view)) return true;
  PyErr_SetString(PyExc_ValueError,
                  "camera view undefined: target must differ from eye and up must not be parallel to the view "
                  "direction");
  return false;
}

// Aspect is width / height with each extent clamped to at least 1, so a 0..800 by 0..600 viewport
// gives 1.333, and a zero-height one divides by 1 rather than 0.
glm::dmat4 projection_of(CameraObject* self) { return vorn::scene::camera_projection(*self); }

PyObject* new_matrix4(const glm::dmat4& matrix) {
  // Makes a default Matrix4, then overwrites its 16 entries in GLM's column-major order, column 0
  // first.
  PyObject* object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(matrix4_type));
  if (!object) return nullptr;
  std::copy_n(glm::value_ptr(matrix), 16, reinterpret_cast<tensik::Matrix4Object*>(object)->m);
  return object;
}

PyObject* get_view(PyObject* object, void*) {
  glm::dmat4 view;
  // One traceback covers both failures: the ValueError from view_of and a failed Matrix4
  // allocation.
  PyObject* result = view_of(CameraClass::cast(object), view) ? new_matrix4(view) : nullptr;
  if (!result) VORN_TRACEBACK("vorn.scene.camera.Camera.view.__get__");
  return result;
}

PyObject* get_projection(PyObject* object, void*) {
  PyObject* result = new_matrix4(projection_of(CameraClass::cast(object)));
  if (!result) VORN_TRACEBACK("vorn.scene.camera.Camera.projection.__get__");
  return result;
}

PyObject* get_view_projection(PyObject* object, void*) {
  CameraObject* self = CameraClass::cast(object);
  glm::dmat4 view;
  // projection * view applies the view first to a column vector, matching the `view_projection`
  // documentation.
  PyObject* result = view_of(self, view) ? new_matrix4(projection_of(self) * view) : nullptr;
  if (!result) VORN_TRACEBACK("vorn.scene.camera.Camera.view_projection.__get__");
  return result;
}

PyObject* get_logz_fcoef(PyObject* object, void*) {
  // With the default far of 1e6 km, log2(1000001) is about 19.93, so this gives about 0.1003; far
  // > near > 0 keeps the logarithm positive.
  return PyFloat_FromDouble(2.0 / std::log2(CameraClass::cast(object)->far_distance + 1.0));
}

// ------------------------------------------------------------------------------------- compute_depth

double compute_depth(CameraObject* self, tensik::Vector3Object* position, int skip_override) {
  // Only read back when the dispatcher reports that a Python override handled the call.
  double result = 0.0;
  if (!skip_override &&
      vorn::dispatch_plain(reinterpret_cast<PyObject*>(self), str_compute_depth,
                           reinterpret_cast<void*>(compute_depth_wrapper), "vorn.scene.camera.Camera.compute_depth",
                           result, reinterpret_cast<PyObject*>(position)) == vorn::Dispatch::handled) {
    // An override's value is returned as given, without the native distance being computed.
    return result;
  }
  // Euclidean distance from eye; with the default eye (0, 0, 1) and position (0, 0, 0) it gives
  // 1.0.
  return glm::length(glm::dvec3(position->x, position->y, position->z) - load(self->eye));
}

// The single-slot table that init_classes installs on the class.
const CameraTable camera_table = {compute_depth};

PyObject* compute_depth_wrapper(PyObject* self, PyObject* position) {
  // Checks the type before the reinterpret_cast below, which would otherwise read a foreign object
  // as a Vector3.
  if (vorn::check_argument_type(position, vector3_type, "position", false) < 0) {
    VORN_TRACEBACK("vorn.scene.camera.Camera.compute_depth");
    return nullptr;
  }
  auto* camera = CameraClass::cast(self);
  // Passes skip_override = 1, so a call made through the Python method computes the native
  // distance instead of dispatching again.
  return PyFloat_FromDouble(compute_depth(camera, reinterpret_cast<tensik::Vector3Object*>(position), 1));
}

// ----------------------------------------------------------------------------------------- attributes

template <PyObject* CameraObject::*Member>
PyObject* get_object(PyObject* self, void*) {
  // Returns a new reference to the stored object, not a copy of it.
  return Py_NewRef(CameraClass::cast(self)->*Member);
}

// A null value means the attribute is being deleted; every setter calls this first, so no stored
// member can be deleted.
int refuse_deletion(PyObject* value) {
  if (value) return 0;
  PyErr_SetString(PyExc_AttributeError, "camera attributes cannot be deleted");
  return -1;
}

template <PyObject* CameraObject::*Member>
int set_vector(PyObject* self, PyObject* value, void* name) {
  if (refuse_deletion(value) < 0 ||
      vorn::check_argument_type(value, vector3_type, static_cast<const char*>(name), false) < 0) {
    return -1;
  }
  // The value is loaded only after its type has been checked, so the component reads are valid.
  const glm::dvec3 v = load(value);
  // Rejects NaN and infinite components, because they would make the view matrix meaningless.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    PyErr_Format(PyExc_ValueError, "camera %s must be finite", static_cast<const char*>(name));
    return -1;
  }
  vorn::assign_slot(CameraClass::cast(self)->*Member, value);
  return 0;
}

int set_viewport(PyObject* self, PyObject* value, void*) {
  if (refuse_deletion(value) < 0 || vorn::check_argument_type(value, rectanglef_type, "viewport", false) < 0) {
    return -1;
  }
  vorn::assign_slot(CameraClass::cast(self)->viewport, value);
  return 0;
}

template <double CameraObject::*Member>
PyObject* get_number(PyObject* self, void*) {
  return PyFloat_FromDouble(CameraClass::cast(self)->*Member);
}

// Only converts the value and refuses deletion; the range checks, including rejecting NaN, are
// left to each caller.
int to_finite(PyObject* value, double& out) {
  if (refuse_deletion(value) < 0 || vorn::to_double(value, out) < 0) return -1;
  return 0;
}

int set_vertical_fov(PyObject* self, PyObject* value, void*) {
  double fov;
  if (to_finite(value, fov) < 0) return -1;
  // Written as a negated range test so that NaN, which fails every comparison, is rejected as
  // well.
  if (!(fov > 0.0 && fov < std::numbers::pi)) {
    PyErr_Format(PyExc_ValueError, "vertical_fov must lie in (0, pi) radians (got %R)", value);
    return -1;
  }
  CameraClass::cast(self)->vertical_fov = fov;
  return 0;
}

// near and far keep 0 < near < far, so the projection is always defined.
int set_near(PyObject* self, PyObject* value, void*) {
  CameraObject* camera = CameraClass::cast(self);
  double near;
  if (to_finite(value, near) < 0) return -1;
  // Checked against the current far, so moving both planes past each other needs the right order:
  // with far 1e6, setting near to 2e6 fails until far is raised first.
  if (!(near > 0.0 && near < camera->far_distance)) {
    PyErr_Format(PyExc_ValueError, "near must lie in (0, far) (got %R, far is %R)", value,
                 Ref::steal(PyFloat_FromDouble(camera->far_distance)).get());
    return -1;
  }
  camera->near_distance = near;
  return 0;
}

int set_far(PyObject* self, PyObject* value, void*) {
  CameraObject* camera = CameraClass::cast(self);
  double far;
  if (to_finite(value, far) < 0) return -1;
  // NaN fails both tests; infinity passes the first test but fails isfinite, because
  // glm::perspective needs a finite far plane.
  if (!(far > camera->near_distance && std::isfinite(far))) {
    PyErr_Format(PyExc_ValueError, "far must be finite and greater than near (got %R, near is %R)", value,
                 Ref::steal(PyFloat_FromDouble(camera->near_distance)).get());
    return -1;
  }
  camera->far_distance = far;
  return 0;
}

// ---------------------------------------------------------------------------------------- construction

PyObject* new_vector3(double x, double y, double z) {
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(vector3_type), "ddd", x, y, z);
}

// Camera(rectangle): the viewport in pixels. Starts at (0, 0, 1) looking at the origin, y up, 45 degrees
// of vertical field, near 1 m, far 1,000,000 km.
int initialise(CameraObject* self, PyObject* args, PyObject* kwargs) {
  // Traceback label shared by both failure paths below.
  constexpr const char* name = "vorn.scene.camera.Camera.__cinit__";
  PyObject* rectangle;
  // Takes one argument, given by position or by the keyword `rectangle`, and requires it to be a
  // Rectanglef.
  if (vorn::parse_arguments("__cinit__", args, kwargs, &str_rectangle, 1, &rectangle) < 0 ||
      vorn::check_argument_type(rectangle, rectanglef_type, "rectangle", false) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->viewport, rectangle);
  self->vertical_fov = std::numbers::pi / 4.0;
  // In kilometres, so 0.001 is one metre; together with far 1e6 this satisfies 0 < near < far from
  // the start.
  self->near_distance = 0.001;
  self->far_distance = 1.0e6;
  Ref eye = Ref::steal(new_vector3(0.0, 0.0, 1.0));
  Ref target = Ref::steal(new_vector3(0.0, 0.0, 0.0));
  Ref up = Ref::steal(new_vector3(0.0, 1.0, 0.0));
  // None of eye, target or up is assigned unless all three vectors were created.
  if (!eye || !target || !up) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->eye, eye.get());
  vorn::assign_slot(self->target, target.get());
  vorn::assign_slot(self->up, up.get());
  return 0;
}

// Null-terminated table, as CPython requires.
PyMethodDef camera_methods[] = {
    {"compute_depth", compute_depth_wrapper, METH_O, "Camera.compute_depth(self, Vector3 position) -> float"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// The closure pointer is given only to the vector setters, which use it as the attribute name in
// their error messages; entries without a setter are read-only.
PyGetSetDef camera_properties[] = {
    {"eye", get_object<&CameraObject::eye>, set_vector<&CameraObject::eye>, "camera position, km",
     const_cast<char*>("eye")},
    {"target", get_object<&CameraObject::target>, set_vector<&CameraObject::target>, "point looked at, km",
     const_cast<char*>("target")},
    {"up", get_object<&CameraObject::up>, set_vector<&CameraObject::up>, "up direction",
     const_cast<char*>("up")},
    {"viewport", get_object<&CameraObject::viewport>, set_viewport, "viewport in pixels", nullptr},
    {"vertical_fov", get_number<&CameraObject::vertical_fov>, set_vertical_fov, "radians", nullptr},
    {"near", get_number<&CameraObject::near_distance>, set_near, "near plane distance, km", nullptr},
    {"far", get_number<&CameraObject::far_distance>, set_far, "far plane distance, km", nullptr},
    {"view", get_view, nullptr, "world to camera, Matrix4", nullptr},
    {"projection", get_projection, nullptr, "camera to clip space, Matrix4", nullptr},
    {"view_projection", get_view_projection, nullptr, "projection * view, Matrix4", nullptr},
    {"logz_fcoef", get_logz_fcoef, nullptr, "2 / log2(far + 1)", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each failure is reported through m.fail, which records the line that failed.
int import_classes(Module& m) {
  vector3_type = vorn::import_class("tensik.vector", "Vector3", sizeof(tensik::Vector3Object));
  if (!vector3_type) return m.fail(__LINE__);
  matrix4_type = vorn::import_class("tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object));
  if (!matrix4_type) return m.fail(__LINE__);
  rectanglef_type = vorn::import_class("tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject));
  if (!rectanglef_type) return m.fail(__LINE__);
  return 0;
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_camera =
    "Camera(rectangle)\n"
    "\n"
    "A perspective view: eye, target and up (Vector3, km), vertical_fov (radians, pi / 4 unless set) and\n"
    "its viewport; gives view, projection and view_projection (Matrix4, column by column) with a\n"
    "logarithmic depth. It starts with eye (0, 0, 1), target (0, 0, 0) and up (0, 1, 0).\n"
    "\n"
    "rectangle: the viewport, a Rectanglef in pixels (a window's stack resizes it).";

// The table and the initialiser are installed before ready, so the class is complete when it is
// created.
int init_classes(Module& m) {
  CameraClass::table = &camera_table;
  CameraClass::initialise = initialise;
  if (vorn::ready<CameraClass>(m, "vorn.scene.camera.Camera", "Camera", sizeof(CameraObject), camera_methods,
                               camera_properties, true, nullptr, doc_camera) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Terminated by an empty record.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_rectangle, "rectangle"),
    vorn::identifier(&str_compute_depth, "compute_depth"),
    {},
};

// An m_size of -1 declares that the module keeps its state in globals, as this file does.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "camera",
                          "The camera: where a view looks from and to, and its matrices.",
                          -1, nullptr};

// Classes are imported before the class is readied: the constructor needs the tensik types.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.camera",
    .source_path = "vorn\\scene\\camera.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = [](Module& m) { return import_classes(m) < 0 ? -1 : init_classes(m); },
};
// Holds the definition above; its load does the string, import and class setup in the order given
// there.
Module module_state{module_definition};

}  // namespace

// The entry point CPython calls when importing the extension named camera.
PyMODINIT_FUNC PyInit_camera() { return module_state.load(); }
