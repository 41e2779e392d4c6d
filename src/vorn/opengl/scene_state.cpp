// vorn.opengl.scene_state: SceneState and the contents of its "SceneStateBlock".
#include "vorn/opengl/scene_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "tensik/matrix.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/clear_state.hpp"
#include "vorn/opengl/scene_state_include.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::SceneBlock;
using vorn::opengl::SceneStateObject;
using vorn::opengl::SceneStateTable;
using SceneStateClass =
    vorn::ExtensionClass<SceneStateObject, &SceneStateObject::camera, &SceneStateObject::clear_state,
                         &SceneStateObject::frame_buffer, &SceneStateObject::uniform_buffer>;

// Filled by import_classes and used only for PyObject_TypeCheck; null until the module has loaded.
PyTypeObject* rectanglef_type;
PyTypeObject* vector3_type;
PyTypeObject* matrix4_type;
PyTypeObject* clear_state_type;
PyTypeObject* uniform_buffer_type;
// Imported together with the class's table, whose resize the resize method calls.
vorn::ImportedClass<vorn::opengl::FrameBufferTable> frame_buffer_class;
vorn::ImportedClass<vorn::opengl::BackBufferTable> back_buffer_class;

// Interned names filled from the strings table at module load, used for attribute and method
// lookups.
PyObject* str_resize;
PyObject* str_update_uniform_buffer;
PyObject* str_viewport;
PyObject* str_eye;
PyObject* str_view;
PyObject* str_projection;
PyObject* str_near;
PyObject* str_far;
PyObject* str_logz_fcoef;
PyObject* str_x;
PyObject* str_y;
PyObject* str_width;
PyObject* str_height;

// Declared ahead because resize and update_uniform_buffer pass their wrapper's address to
// vorn::dispatch_object.
PyObject* resize_wrapper(PyObject* self, PyObject* rectangle);
PyObject* update_uniform_buffer_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

PyObject* self_object(SceneStateObject* self) { return reinterpret_cast<PyObject*>(self); }

// A pixel extent for GL: at least 1, whatever the rectangle holds (zero, negative, not a number).
std::int32_t pixels(double extent) {
  // The negated test also sends NaN to 1, since every comparison with NaN is false; otherwise
  // lround rounds halves away from zero (640.5 gives 641) and the result is capped at INT32_MAX.
  if (!(extent >= 1.0)) return 1;
  return static_cast<std::int32_t>(std::min(std::lround(extent), long{INT32_MAX}));
}

// ------------------------------------------------------------------------------------------- resize

PyObject* resize(SceneStateObject* self, tensik::RectanglefObject* rectangle, int skip_override) {
  // Unless skip_override is set (the wrappers pass 1), vorn::dispatch_object gets the method name
  // and the wrapper's address; when it reports handled, its result is returned as is, with a
  // traceback frame added on failure.
  constexpr const char* name = "vorn.opengl.scene_state.SceneState.resize";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(self_object(self), str_resize, reinterpret_cast<void*>(resize_wrapper),
                                              result, reinterpret_cast<PyObject*>(rectangle)) ==
                            vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  // Subtracted in double before rounding; a rectangle from 0 to 799.6 gives a width of 800, and an
  // empty or inverted one gives 1.
  const std::int32_t width = pixels(static_cast<double>(rectangle->max_x) - rectangle->min_x);
  const std::int32_t height = pixels(static_cast<double>(rectangle->max_y) - rectangle->min_y);
  PyObject* target = self->frame_buffer;
  // Only a FrameBuffer or a BackBuffer is resized; with None or any other object in the slot no
  // buffer changes, but the camera is still updated.
  if (PyObject_TypeCheck(target, frame_buffer_class.type)) {
    auto* frame_buffer = reinterpret_cast<vorn::opengl::FrameBufferObject*>(target);
    frame_buffer->table->resize(frame_buffer, width, height, 0);
  } else if (PyObject_TypeCheck(target, back_buffer_class.type)) {
    auto* back_buffer = reinterpret_cast<vorn::opengl::BackBufferObject*>(target);
    back_buffer->table->resize(back_buffer, width, height, 0);
  }
  // A camera that has a viewport follows the drawing area (its aspect ratio comes from it).
  PyObject* camera = self->camera;
  if (camera != Py_None) {
    // PyObject_HasAttr clears any error raised by the lookup and reports 0, so a failing getter
    // makes the camera count as having no viewport.
    int has_viewport = PyObject_HasAttr(camera, str_viewport);
    // The camera is given the rectangle object itself, not a new one.
    if (has_viewport && PyObject_SetAttr(camera, str_viewport, reinterpret_cast<PyObject*>(rectangle)) < 0) {
      VORN_TRACEBACK(name);
      return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// --------------------------------------------------------------------------------------- scene block

int read_number(PyObject* camera, PyObject* attribute, double& out) {
  // A missing attribute gives -1 with AttributeError pending; otherwise vorn::to_double decides
  // the result.
  Ref value = Ref::steal(PyObject_GetAttr(camera, attribute));
  return value ? vorn::to_double(value.get(), out) : -1;
}

// A camera attribute that must be an instance of `type`; new reference or null.
PyObject* read_typed(PyObject* camera, PyObject* attribute, PyTypeObject* type) {
  // A missing attribute returns null with the lookup's exception pending; a wrong type drops the
  // value and raises TypeError.
  Ref value = Ref::steal(PyObject_GetAttr(camera, attribute));
  if (value && !PyObject_TypeCheck(value.get(), type)) {
    PyErr_Format(PyExc_TypeError, "camera.%U must be %.200s, not %.200s", attribute, type->tp_name,
                 Py_TYPE(value.get())->tp_name);
    return nullptr;
  }
  return value.release();
}

// hi is the double rounded to float and lo the part that rounding lost, so hi + lo carries about
// twice float precision: 100000001.5 gives hi 100000000 and lo 1.5.
void split(double value, GLfloat& hi, GLfloat& lo) {
  hi = static_cast<GLfloat>(value);
  lo = static_cast<GLfloat>(value - static_cast<double>(hi));
}

// The camera's part of the block; -1 with an exception pending.
int fill_camera(PyObject* camera, SceneBlock& block) {
  // Without a camera the block gets an identity transform, an eye at the origin and zero near, far
  // and logz_fcoef.
  glm::dmat4 view_projection(1.0);
  glm::dvec3 eye(0.0);
  double near = 0.0, far = 0.0, logz_fcoef = 0.0;
  if (camera != Py_None) {
    // Each read runs only when the one before succeeded, so at most one exception is pending when
    // -1 is returned.
    Ref eye_object = Ref::steal(read_typed(camera, str_eye, vector3_type));
    Ref view = eye_object ? Ref::steal(read_typed(camera, str_view, matrix4_type)) : Ref();
    Ref projection = view ? Ref::steal(read_typed(camera, str_projection, matrix4_type)) : Ref();
    if (!projection || read_number(camera, str_near, near) < 0 || read_number(camera, str_far, far) < 0 ||
        read_number(camera, str_logz_fcoef, logz_fcoef) < 0) {
      return -1;
    }
    // The casts rely on read_typed having checked eye, view and projection against the imported
    // classes.
    auto* e = reinterpret_cast<tensik::Vector3Object*>(eye_object.get());
    eye = {e->x, e->y, e->z};
    // Relative to the eye: the view's translation cancels in double precision, so the single-precision
    // halves only carry rotation and projection.
    view_projection = glm::make_mat4(reinterpret_cast<tensik::Matrix4Object*>(projection.get())->m) *
                      glm::make_mat4(reinterpret_cast<tensik::Matrix4Object*>(view.get())->m) *
                      glm::translate(glm::dmat4(1.0), eye);
  }
  // glm stores matrices column by column, so the 16 halves go out in that order.
  const double* m = glm::value_ptr(view_projection);
  for (int i = 0; i < 16; ++i) split(m[i], block.view_projection_hi[i], block.view_projection_lo[i]);
  for (int i = 0; i < 3; ++i) split(eye[i], block.eye_hi[i], block.eye_lo[i]);
  // The fourth components are zeroed so each eye vector has a fourth element that is defined.
  block.eye_hi[3] = block.eye_lo[3] = 0.0f;
  // Non-positive, infinite and NaN coefficients all become 0: both -1 and infinity give 0.
  block.logz_fcoef = std::isfinite(logz_fcoef) && logz_fcoef > 0.0 ? static_cast<GLfloat>(logz_fcoef) : 0.0f;
  // Near and far are narrowed to float without range checks.
  block.near_distance = static_cast<GLfloat>(near);
  block.far_distance = static_cast<GLfloat>(far);
  return 0;
}

// Writes one whole SceneBlock at offset 0 of the uniform buffer and returns whatever
// buffer_sub_data returns.
PyObject* update_uniform_buffer(SceneStateObject* self, GLint x, GLint y, GLint width, GLint height,
                                int skip_override) {
  constexpr const char* name = "vorn.opengl.scene_state.SceneState.update_uniform_buffer";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(self_object(self), str_update_uniform_buffer,
                                              reinterpret_cast<void*>(update_uniform_buffer_wrapper), result, x, y,
                                              width, height) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  // Checked against the imported UniformBuffer class before the block is built or the buffer's
  // table is used.
  if (!PyObject_TypeCheck(self->uniform_buffer, uniform_buffer_type)) {
    PyErr_SetString(PyExc_TypeError, "the scene state has no uniform buffer");
    VORN_TRACEBACK(name);
    return nullptr;
  }
  // Zero-initialised, so every member that the code below does not write is uploaded as zero.
  SceneBlock block{};
  if (fill_camera(self->camera, block) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  // The integer viewport goes into the block as floats, in the order x, y, width, height.
  block.viewport[0] = static_cast<GLfloat>(x);
  block.viewport[1] = static_cast<GLfloat>(y);
  block.viewport[2] = static_cast<GLfloat>(width);
  block.viewport[3] = static_cast<GLfloat>(height);
  auto* buffer = reinterpret_cast<vorn::opengl::UniformBufferObject*>(self->uniform_buffer);
  PyObject* uploaded = buffer->table->buffer_sub_data(buffer, 0, &block, sizeof block, 0);
  if (!uploaded) VORN_TRACEBACK(name);
  return uploaded;
}

// Stored as the class table by init_classes; the order resize, update_uniform_buffer is the order
// of SceneStateTable's entries.
const SceneStateTable scene_state_table = {resize, update_uniform_buffer};

// ------------------------------------------------------------------------------------------ wrappers

PyObject* resize_wrapper(PyObject* self, PyObject* rectangle) {
  // The wrapper passes skip_override 1, so the call does not go back through dispatch_object.
  if (vorn::check_argument_type(rectangle, rectanglef_type, "rectangle", false) < 0) {
    VORN_TRACEBACK("vorn.opengl.scene_state.SceneState.resize");
    return nullptr;
  }
  return resize(SceneStateClass::cast(self), reinterpret_cast<tensik::RectanglefObject*>(rectangle), 1);
}

PyObject* update_uniform_buffer_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The order of the names fixes which parsed value becomes x, y, width and height.
  PyObject* names[] = {str_x, str_y, str_width, str_height};
  PyObject* values[4];
  std::int32_t numbers[4];
  int status = vorn::parse_arguments("update_uniform_buffer", args, kwargs, names, 4, values);
  // Conversion stops at the first value that fails, leaving its exception as the status.
  for (int i = 0; status == 0 && i < 4; ++i) status = vorn::to_int32(values[i], numbers[i]);
  if (status < 0) {
    VORN_TRACEBACK("vorn.opengl.scene_state.SceneState.update_uniform_buffer");
    return nullptr;
  }
  return update_uniform_buffer(SceneStateClass::cast(self), numbers[0], numbers[1], numbers[2], numbers[3], 1);
}

// ---------------------------------------------------------------------------------------- attributes

int refuse_deletion(PyObject* value) {
  // A null value means the attribute is being deleted; any actual value passes.
  if (value) return 0;
  PyErr_SetString(PyExc_AttributeError, "scene-state members cannot be deleted");
  return -1;
}

template <PyObject* SceneStateObject::*Member>
PyObject* get_member(PyObject* self, void*) {
  // Returns a new reference to whatever the slot holds.
  return Py_NewRef(SceneStateClass::cast(self)->*Member);
}

// The camera is stored without a type check; fill_camera checks its attributes each time the block
// is filled.
int set_camera(PyObject* self, PyObject* value, void*) {
  if (refuse_deletion(value) < 0) return -1;
  vorn::assign_slot(SceneStateClass::cast(self)->camera, value);
  return 0;
}

int set_clear_state(PyObject* self, PyObject* value, void*) {
  // Deletion is refused before the type check, so `del` always gives AttributeError.
  if (refuse_deletion(value) < 0 || vorn::check_argument_type(value, clear_state_type, "clear_state", false) < 0) {
    return -1;
  }
  vorn::assign_slot(SceneStateClass::cast(self)->clear_state, value);
  return 0;
}

int set_frame_buffer(PyObject* self, PyObject* value, void*) {
  if (refuse_deletion(value) < 0) return -1;
  // None is accepted and makes resize leave every buffer alone.
  if (value != Py_None && !PyObject_TypeCheck(value, frame_buffer_class.type) &&
      !PyObject_TypeCheck(value, back_buffer_class.type)) {
    PyErr_Format(PyExc_TypeError, "frame_buffer must be a FrameBuffer, a BackBuffer or None, not %.200s",
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  vorn::assign_slot(SceneStateClass::cast(self)->frame_buffer, value);
  return 0;
}

// Takes no arguments and builds a ClearState and a UniformBuffer sized to one SceneBlock; the
// uniform buffer is built only when the clear state was, and the slots change only when both
// succeeded.
int initialise(SceneStateObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.scene_state.SceneState.__cinit__";
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  Ref clear_state = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(clear_state_type)));
  Ref uniform_buffer = clear_state ? Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(uniform_buffer_type),
                                                                      "n", Py_ssize_t{sizeof(SceneBlock)}))
                                   : Ref();
  if (!uniform_buffer) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->clear_state, clear_state.get());
  vorn::assign_slot(self->uniform_buffer, uniform_buffer.get());
  return 0;
}

PyMethodDef methods[] = {
    {"resize", resize_wrapper, METH_O, "SceneState.resize(self, Rectanglef rectangle)"},
    {"update_uniform_buffer", vorn::method(update_uniform_buffer_wrapper), METH_VARARGS | METH_KEYWORDS,
     "SceneState.update_uniform_buffer(self, int x, int y, int width, int height)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// uniform_buffer has no setter, so Python code can read it but not replace it.
PyGetSetDef properties[] = {
    {"camera", get_member<&SceneStateObject::camera>, set_camera, "any object, or None", nullptr},
    {"clear_state", get_member<&SceneStateObject::clear_state>, set_clear_state, "ClearState", nullptr},
    {"frame_buffer", get_member<&SceneStateObject::frame_buffer>, set_frame_buffer,
     "FrameBuffer, BackBuffer or None (the framebuffer bound when the scene begins)", nullptr},
    {"uniform_buffer", get_member<&SceneStateObject::uniform_buffer>, nullptr,
     "UniformBuffer of the scene block \"SceneStateBlock\"", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_scene_state =
    "SceneState()\n"
    "\n"
    "One view of a scene: its camera, the frame buffer it draws into (None for the framebuffer the\n"
    "application has bound), its clear values, and the uniform buffer every draw of the frame reads the\n"
    "scene's values from. Needs a current GL context; takes no arguments.";

// The table and the initialiser are assigned before vorn::ready registers the class.
int init_classes(Module& m) {
  SceneStateClass::table = &scene_state_table;
  SceneStateClass::initialise = initialise;
  if (vorn::ready<SceneStateClass>(m, "vorn.opengl.scene_state.SceneState", "SceneState", sizeof(SceneStateObject),
                                   methods, properties, true, nullptr, doc_scene_state) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int import_classes(Module& m) {
  // Chained with ||, so the first failed import stops the others and the module fails at this
  // line.
  if (!(rectanglef_type = vorn::import_class("tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject))) ||
      !(vector3_type = vorn::import_class("tensik.vector", "Vector3", sizeof(tensik::Vector3Object))) ||
      !(matrix4_type = vorn::import_class("tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object))) ||
      !(clear_state_type = vorn::import_class("vorn.opengl.clear_state", "ClearState",
                                              sizeof(vorn::opengl::ClearStateObject))) ||
      !(uniform_buffer_type = vorn::import_class("vorn.opengl.buffers.uniform_buffer", "UniformBuffer",
                                                 sizeof(vorn::opengl::UniformBufferObject))) ||
      vorn::import_class_with_table(frame_buffer_class, "vorn.opengl.buffers.frame_buffer", "FrameBuffer",
                                    sizeof(vorn::opengl::FrameBufferObject)) < 0 ||
      vorn::import_class_with_table(back_buffer_class, "vorn.opengl.buffers.frame_buffer", "BackBuffer",
                                    sizeof(vorn::opengl::BackBufferObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// The empty record ends the table; each entry fills one str_ pointer used above.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_update_uniform_buffer, "update_uniform_buffer"),
    vorn::identifier(&str_viewport, "viewport"),
    vorn::identifier(&str_eye, "eye"),
    vorn::identifier(&str_view, "view"),
    vorn::identifier(&str_projection, "projection"),
    vorn::identifier(&str_near, "near"),
    vorn::identifier(&str_far, "far"),
    vorn::identifier(&str_logz_fcoef, "logz_fcoef"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    {},
};

// m_size -1: the module keeps its state in globals rather than per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "scene_state",
                          "A scene state: the camera, the frame buffer and the clear values of one view.",
                          -1, nullptr};

// The body registers the scene-state include and fails the module load if that returns a negative
// value.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.scene_state",
    .source_path = "vorn\\opengl\\scene_state.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .body = [](Module& m) { return vorn::opengl::register_scene_state_include() < 0 ? m.fail(__LINE__) : 0; },
};
Module module_state{module_definition};

}  // namespace

// Builds the module through module_state, which runs the definition above.
PyMODINIT_FUNC PyInit_scene_state() { return module_state.load(); }
