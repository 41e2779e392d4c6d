// vorn.opengl.buffers.pick_target: the picking target. Drawn objects write their float identifier into
// the "id" attachment; `end` reads it back so that `get_pixel_id` answers without touching GL.
#include "vorn/opengl/buffers/pick_target.hpp"

#include <algorithm>

#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/buffers/pixel_buffer.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::FrameBufferObject;
using vorn::opengl::FrameBufferTable;
using vorn::opengl::Operation;
using vorn::opengl::PickTargetObject;
using vorn::opengl::PickTargetTable;
using vorn::opengl::PixelBufferObject;
using vorn::opengl::PixelBufferTable;

using PickTargetClass =
    vorn::ExtensionClass<PickTargetObject, &PickTargetObject::depth_texture, &PickTargetObject::color_texture,
                         &PickTargetObject::id_texture, &PickTargetObject::pixel_buffer,
                         &PickTargetObject::frame_buffer>;

// Qualified class name handed to vorn::ready in init_classes, together with the short name
// "PickTarget".
constexpr const char* class_name = "vorn.opengl.buffers.pick_target.PickTarget";
// The "id" attachment is the second colour attachment that initialise adds, after "color", so it
// sits at index 1. end passes this index to read_pixels, which then reads GL_COLOR_ATTACHMENT0 +
// 1.
constexpr std::int32_t id_attachment_index = 1;

// Interned names filled from the strings table further down. They serve as operation names,
// argument keywords, attachment names ("color", "id") and the module keys of the two
// texture-parameter presets.
PyObject* str_begin;
PyObject* str_end;
PyObject* str_get_pixel_id;
PyObject* str_resize;
PyObject* str_width;
PyObject* str_height;
PyObject* str_x;
PyObject* str_y;
PyObject* str_color;
PyObject* str_id;
PyObject* str_linear_clamp_to_edge;
PyObject* str_nearest_clamp_to_edge;

// Classes taken from other modules by import_classes; the module fails to load if any one of them
// cannot be imported.
vorn::ImportedClass<void> texture;
vorn::ImportedClass<void> texture_2d;
vorn::ImportedClass<void> texture_array_2d;
vorn::ImportedClass<void> texture_parameter_2d;
PyTypeObject* texture_parameters_2d = nullptr;
vorn::ImportedClass<PixelBufferTable> pixel_buffer;
vorn::ImportedClass<FrameBufferTable> frame_buffer;

// Declared ahead because the Operation records below take the wrappers' addresses before the
// wrappers are defined.
PyObject* begin_wrapper(PyObject* self, PyObject*);
PyObject* end_wrapper(PyObject* self, PyObject*);
PyObject* get_pixel_id_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// Each Operation pairs a Python method name with the address of the native wrapper and a qualified
// name. overridden_plain uses it to choose between a Python override and the native code, and
// report and fail use it to label errors.
const Operation op_begin{&str_begin, vorn::opengl::wrapper_address(begin_wrapper),
                         "vorn.opengl.buffers.pick_target.PickTarget.begin"};
const Operation op_end{&str_end, vorn::opengl::wrapper_address(end_wrapper),
                       "vorn.opengl.buffers.pick_target.PickTarget.end"};
const Operation op_get_pixel_id{&str_get_pixel_id, vorn::opengl::wrapper_address(get_pixel_id_wrapper),
                                "vorn.opengl.buffers.pick_target.PickTarget.get_pixel_id"};
const Operation op_resize{&str_resize, vorn::opengl::wrapper_address(resize_wrapper),
                          "vorn.opengl.buffers.pick_target.PickTarget.resize"};
// Construction has no method name or wrapper; this record only labels failures of initialise when
// they are passed to fail.
const Operation op_init{nullptr, nullptr, "vorn.opengl.buffers.pick_target.PickTarget.__cinit__"};

// The typed members are read natively. One cleared by the garbage collector is None, and the call made on it
// fails as a call on None does: naming the operation `called`, not the member.
template <class T>
T* typed_member(PyObject* member, PyTypeObject* type, const char* called) {
  // PyObject_TypeCheck also accepts subclasses of the imported type, so a subclassed FrameBuffer
  // or PixelBuffer passes.
  if (!PyObject_TypeCheck(member, type)) {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", called);
    return nullptr;
  }
  return reinterpret_cast<T*>(member);
}
FrameBufferObject* frame_buffer_of(PickTargetObject* self, const char* called) {
  return typed_member<FrameBufferObject>(self->frame_buffer, frame_buffer.type, called);
}
PixelBufferObject* pixel_buffer_of(PickTargetObject* self, const char* called) {
  return typed_member<PixelBufferObject>(self->pixel_buffer, pixel_buffer.type, called);
}

// An override of begin, when present, is the whole call. Otherwise the frame buffer must be a
// FrameBuffer that is usable in the current context before it is made the render target.
void begin(PickTargetObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (vorn::opengl::overridden_plain(op_begin, skip_override, self, nothing)) return;
  FrameBufferObject* target = frame_buffer_of(self, "begin");
  if (!target || !vorn::opengl::frame_buffer_usable_here(target, "PickTarget.begin")) {
    return vorn::opengl::report(op_begin);
  }
  // Passes 0 for skip_override, where the wrappers pass 1, so the frame buffer's own override
  // check still runs for this call.
  target->table->begin(target, 0);
}

// Works in three steps in a fixed order: check the context, read the id attachment, then end the
// frame buffer. Ending first would unbind the framebuffer, and the read would then have no
// attachment to read from.
void end(PickTargetObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (vorn::opengl::overridden_plain(op_end, skip_override, self, nothing)) return;
  // Never read back what another context's framebuffer holds under the same name.
  if (PyObject_TypeCheck(self->frame_buffer, frame_buffer.type) &&
      !vorn::opengl::frame_buffer_usable_here(reinterpret_cast<FrameBufferObject*>(self->frame_buffer),
                                              "PickTarget.end")) {
    return vorn::opengl::report(op_end);
  }
  // Read back while the frame buffer is still the render target.
  PixelBufferObject* pixels = pixel_buffer_of(self, "read_pixels");
  if (!pixels) return vorn::opengl::report(op_end);
  // Asks for the target's own size; read_pixels clamps it to the pixel buffer's size, so a pixel
  // buffer left smaller reads only the lower-left part it can hold.
  pixels->table->read_pixels(pixels, id_attachment_index, self->width, self->height, 0);
  FrameBufferObject* target = frame_buffer_of(self, "end");
  if (!target) return vorn::opengl::report(op_end);
  target->table->end(target, 0);
}

// Makes no GL call. It answers from the host copy that the last end filled, and gives 0.0 when the
// pixel buffer member is not a PixelBuffer.
float get_pixel_id(PickTargetObject* self, std::int32_t x, std::int32_t y, int skip_override) {
  float result = 0.0f;
  if (vorn::opengl::overridden_plain(op_get_pixel_id, skip_override, self, result, x, y)) return result;
  PixelBufferObject* pixels = pixel_buffer_of(self, "get_pixel");
  if (!pixels) {
    vorn::opengl::report(op_get_pixel_id);
    return 0.0f;
  }
  return pixels->table->get_pixel(pixels, x, y, 0);
}

// Resizes the pixel buffer first, then the frame buffer, and records the new size only if both
// succeed. If the pixel buffer fails, the frame buffer is not touched and the old size stands.
void resize(PickTargetObject* self, std::int32_t width, std::int32_t height, int skip_override) {
  vorn::Nothing nothing;
  if (vorn::opengl::overridden_plain(op_resize, skip_override, self, nothing, width, height)) return;
  PixelBufferObject* pixels = pixel_buffer_of(self, "resize");
  // A null result means the pixel buffer already reported its failure; in that case target stays
  // null and only this operation's report follows.
  Ref resized = pixels ? Ref::steal(pixels->table->resize(pixels, width, height, 0)) : Ref();
  FrameBufferObject* target = resized ? frame_buffer_of(self, "resize") : nullptr;
  if (!target) return vorn::opengl::report(op_resize);
  // The frame buffer reports its own failure and then keeps its size (at least 1 x 1): the target keeps
  // its old size too, so that its frames still draw and its reads still match what they draw.
  target->table->resize(target, width, height, 0);
  // The frame buffer stores at least 1 x 1, so its size is compared with the clamped request.
  // Example: resize(0, 600) gives a 1 x 600 frame buffer, which matches max(0, 1) x 600 and counts
  // as success.
  if (target->width != std::max(width, 1) || target->height != std::max(height, 1)) {
    // Puts the pixel buffer back to the target's old size, e.g. back to 640 x 480 after a failed
    // 800 x 600. A failure here is reported, but the target still keeps its old size.
    if (!Ref::steal(pixels->table->resize(pixels, self->width, self->height, 0))) {
      vorn::opengl::report(op_resize);
    }
    return;
  }
  // Stores the requested values rather than the clamped ones; read_pixels clamps them again
  // against the pixel buffer's size.
  self->width = width;
  self->height = height;
}

// The order must match the slots of PickTargetTable: begin, end, get_pixel_id, resize.
const PickTargetTable pick_target_table = {begin, end, get_pixel_id, resize};

// ---------------------------------------------------------------------------------------- construction

// The module-level preset `name`, looked up at every construction so an application's replacement counts.
PyObject* preset(PyObject* name) {
  // Gives back a borrowed reference, which stays valid while the module dict holds the value. An
  // application can replace the value with another TextureParameter2D or with None.
  PyObject* value = PyDict_GetItemWithError(vorn::this_module().dict(), name);
  if (!value) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
  }
  // None passes through unchanged to add_color_attachment; any other type that is not a
  // TextureParameter2D is refused.
  if (value != Py_None && !PyObject_TypeCheck(value, texture_parameter_2d.type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name,
                 texture_parameter_2d.type->tp_name);
    return nullptr;
  }
  return value;
}

// Item `index` of the frame buffer's colour attachments, which must be a Texture2D or None.
PyObject* attachment(PyObject* attachments, Py_ssize_t index) {
  // A frame buffer without an attachment list fails in the same way that subscripting None fails
  // in Python.
  if (attachments == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return nullptr;
  }
  // PySequence_GetItem returns a new reference, or raises IndexError when the list has fewer than
  // index + 1 items.
  Ref item = Ref::steal(PySequence_GetItem(attachments, index));
  if (!item) return nullptr;
  if (item.get() != Py_None && !PyObject_TypeCheck(item.get(), texture_2d.type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(item.get())->tp_name,
                 texture_2d.type->tp_name);
    return nullptr;
  }
  // Ownership of the new reference moves to the caller, which stores it with Py_SETREF.
  return item.release();
}

// Parses width and height, builds a PixelBuffer and a FrameBuffer of that size, then adds the
// depth attachment, the linear "color" attachment and the nearest "id" attachment, in that order.
// That order fixes colour indices 0 and 1, which attachment() and id_attachment_index rely on.
int initialise(PickTargetObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_width, str_height};
  PyObject* values[2];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 2, values) < 0 ||
      vorn::to_int32(values[0], self->width) < 0 || vorn::to_int32(values[1], self->height) < 0) {
    vorn::opengl::fail(op_init);
    return -1;
  }
  // Calls the imported type as type(width, height). Py_SETREF releases whatever the member held
  // before the new object is stored.
  auto make = [&](PyTypeObject* type, PyObject*& member) {
    PyObject* made = PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "ii", self->width, self->height);
    if (!made) return false;
    Py_SETREF(member, made);
    return true;
  };
  if (!make(pixel_buffer.type, self->pixel_buffer) || !make(frame_buffer.type, self->frame_buffer)) {
    vorn::opengl::fail(op_init);
    return -1;
  }
  auto* target = reinterpret_cast<FrameBufferObject*>(self->frame_buffer);
  target->table->add_depth_attachment(target, 0);
  PyObject* linear = preset(str_linear_clamp_to_edge);
  if (!linear) return vorn::opengl::fail(op_init), -1;
  target->table->add_color_attachment(target, str_color, linear, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0);
  PyObject* nearest = preset(str_nearest_clamp_to_edge);
  if (!nearest) return vorn::opengl::fail(op_init), -1;
  // The id attachment is a single 32-bit float channel with nearest filtering, so sampling it
  // never blends two identifiers into a value that neither object has.
  target->table->add_color_attachment(target, str_id, nearest, GL_R32F, GL_RED, GL_FLOAT, 0);
  vorn::assign_slot(self->depth_texture, target->depth_texture);
  // Index 0 is "color" and index 1 is "id", following the order of the add_color_attachment calls
  // above.
  PyObject* color = attachment(target->color_attachments, 0);
  if (!color) return vorn::opengl::fail(op_init), -1;
  Py_SETREF(self->color_texture, color);
  PyObject* id = attachment(target->color_attachments, 1);
  if (!id) return vorn::opengl::fail(op_init), -1;
  Py_SETREF(self->id_texture, id);
  return 0;
}

// -------------------------------------------------------------------------------------------- wrappers

PyObject* begin_wrapper(PyObject* self, PyObject*) {
  // The wrappers pass 1 for skip_override: the call arrived through this Python method, so the
  // override check is not repeated.
  begin(PickTargetClass::cast(self), 1);
  Py_RETURN_NONE;
}

PyObject* end_wrapper(PyObject* self, PyObject*) {
  end(PickTargetClass::cast(self), 1);
  Py_RETURN_NONE;
}

// Parses the two signed integers of get_pixel_id and resize.
bool two_ints(const char* function, PyObject* args, PyObject* kwargs, PyObject* first, PyObject* second,
              std::int32_t& a, std::int32_t& b) {
  // The order of names sets the positional order, so get_pixel_id(x, y) and resize(width, height)
  // also accept keywords.
  PyObject* names[] = {first, second};
  PyObject* values[2];
  return vorn::parse_arguments(function, args, kwargs, names, 2, values) == 0 && vorn::to_int32(values[0], a) == 0 &&
         vorn::to_int32(values[1], b) == 0;
}

PyObject* get_pixel_id_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t x, y;
  if (!two_ints("get_pixel_id", args, kwargs, str_x, str_y, x, y)) return vorn::opengl::fail(op_get_pixel_id);
  // The float result is widened to a Python float (a double).
  return PyFloat_FromDouble(get_pixel_id(PickTargetClass::cast(self), x, y, 1));
}

PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t width, height;
  if (!two_ints("resize", args, kwargs, str_width, str_height, width, height)) return vorn::opengl::fail(op_resize);
  resize(PickTargetClass::cast(self), width, height, 1);
  Py_RETURN_NONE;
}

// Returns a new reference to whatever the slot holds, which may be None.
template <PyObject* PickTargetObject::*Member>
PyObject* get_member(PyObject* self, void*) {
  return Py_NewRef(PickTargetClass::cast(self)->*Member);
}

PyMethodDef methods[] = {
    {"begin", begin_wrapper, METH_NOARGS, "PickTarget.begin(self) -> void"},
    {"end", end_wrapper, METH_NOARGS, "PickTarget.end(self) -> void"},
    {"get_pixel_id", vorn::method(get_pixel_id_wrapper), METH_VARARGS | METH_KEYWORDS,
     "PickTarget.get_pixel_id(self, int x, int y) -> float"},
    {"resize", vorn::method(resize_wrapper), METH_VARARGS | METH_KEYWORDS,
     "PickTarget.resize(self, int width, int height) -> void"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// Every property is read-only, since no setter is given; frame_buffer is not exposed as a
// property.
PyGetSetDef properties[] = {
    {"depth_texture", get_member<&PickTargetObject::depth_texture>, nullptr, nullptr, nullptr},
    {"color_texture", get_member<&PickTargetObject::color_texture>, nullptr, nullptr, nullptr},
    {"id_texture", get_member<&PickTargetObject::id_texture>, nullptr, nullptr, nullptr},
    {"pixel_buffer", get_member<&PickTargetObject::pixel_buffer>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------- module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_pick_target =
    "PickTarget(width, height)\n"
    "\n"
    "An off-screen target of colour, depth and pick identifiers: draw a scene between begin and end, then\n"
    "get_pixel_id(x, y) gives the identifier drawn at a pixel (rows from the top; 0.0 for none).\n"
    "\n"
    "width, height: its size in pixels (resize changes it).";

// The operation table and the initialise hook are installed before vorn::ready builds the type.
int init_classes(Module& m) {
  PickTargetClass::table = &pick_target_table;
  PickTargetClass::initialise = initialise;
  return vorn::ready<PickTargetClass>(m, class_name, "PickTarget", sizeof(PickTargetObject), methods, properties,
                                      true, nullptr, doc_pick_target) < 0
             ? m.fail(__LINE__)
             : 0;
}

// The imports run in order and the first one that fails stops the rest; m.fail receives the line
// number.
int import_classes(Module& m) {
  using namespace vorn::opengl;
  constexpr const char* textures = "vorn.opengl.texture";
  if (vorn::import_class_with_table(texture, textures, "Texture", sizeof(TextureObject)) < 0 ||
      vorn::import_class_with_table(texture_2d, textures, "Texture2D", sizeof(Texture2DObject)) < 0 ||
      vorn::import_class_with_table(texture_array_2d, textures, "TextureArray2D", sizeof(TextureArray2DObject)) < 0 ||
      vorn::import_class_with_table(texture_parameter_2d, textures, "TextureParameter2D",
                                    sizeof(TextureParameter2DObject)) < 0 ||
      !(texture_parameters_2d =
            vorn::import_class(textures, "_TextureParameters2D", sizeof(TextureParameters2DObject))) ||
      vorn::import_class_with_table(pixel_buffer, "vorn.opengl.buffers.pixel_buffer", "PixelBuffer",
                                    sizeof(PixelBufferObject)) < 0 ||
      vorn::import_class_with_table(frame_buffer, "vorn.opengl.buffers.frame_buffer", "FrameBuffer",
                                    sizeof(FrameBufferObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Publishes LINEAR_CLAMP_TO_EDGE and NEAREST_CLAMP_TO_EDGE in the module dict, each built from its
// filter given twice plus GL_CLAMP_TO_EDGE for both wrap modes. preset reads them again at every
// construction.
int body(Module& m) {
  auto parameter = [&](PyObject* name, GLenum filter) {
    Ref value = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(texture_parameter_2d.type), "IIII",
                                                 filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE));
    return value && PyDict_SetItem(m.dict(), name, value.get()) == 0;
  };
  if (!parameter(str_linear_clamp_to_edge, GL_LINEAR)) return m.fail(__LINE__);
  if (!parameter(str_nearest_clamp_to_edge, GL_NEAREST)) return m.fail(__LINE__);
  return 0;
}

// The empty record at the end marks where the table stops.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_begin, "begin"),
    vorn::identifier(&str_end, "end"),
    vorn::identifier(&str_get_pixel_id, "get_pixel_id"),
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_color, "color"),
    vorn::identifier(&str_id, "id"),
    vorn::identifier(&str_linear_clamp_to_edge, "LINEAR_CLAMP_TO_EDGE"),
    vorn::identifier(&str_nearest_clamp_to_edge, "NEAREST_CLAMP_TO_EDGE"),
    {},
};

// An m_size of -1 marks a module that keeps its state in these globals rather than in a per-module
// state block.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "pick_target", nullptr, -1, nullptr};

// This module, unlike pixel_buffer, also imports other classes and runs a body that creates the
// presets.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.pick_target",
    .source_path = "vorn\\opengl\\buffers\\pick_target.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

// Loading goes through module_state, which applies module_definition.
PyMODINIT_FUNC PyInit_pick_target() { return module_state.load(); }
