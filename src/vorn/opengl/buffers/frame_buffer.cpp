// vorn.opengl.buffers.frame_buffer: FrameBuffer, an off-screen render target whose attachments are Texture2D
// objects, and BackBuffer, the context's default framebuffer as a render target.
#include "vorn/opengl/buffers/frame_buffer.hpp"

#include <algorithm>
#include <memory>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/texture.hpp"

namespace {

using namespace vorn::opengl;
using vorn::Module;
using vorn::Ref;

// Filled from the `strings` table when the module loads. The Operation records below keep the
// addresses of these pointers rather than their values, because the Operations are built at static
// initialisation, before the strings exist.
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_add_depth_attachment;
PyObject* str_add_color_attachment;
PyObject* str_begin;
PyObject* str_end;
PyObject* str_resize;
PyObject* str_width;
PyObject* str_height;
PyObject* str_name;
PyObject* str_parameters;
PyObject* str_internal_format;
PyObject* str_format;
PyObject* str_type;

// Filled by import_classes. attach_texture calls texture_2d's type to build attachments, and
// resize_texture reaches each attachment's resize through its table.
vorn::ImportedClass<Texture2DTable> texture_2d;
vorn::ImportedClass<TextureParameter2DTable> texture_parameter;

using FrameBufferClass = vorn::ExtensionClass<FrameBufferObject, &FrameBufferObject::depth_texture,
                                              &FrameBufferObject::color_attachments,
                                              &FrameBufferObject::attachment_names>;
using BackBufferClass = vorn::ExtensionClass<BackBufferObject>;

// ----------------------------------------------------------------------------------------- render targets

// Render targets are at least 1 x 1 and at most as large as a texture; -1 with ValueError beyond.
int target_size(const char* owner, std::int32_t& width, std::int32_t& height) {
  // Clamping happens in place, so callers go on to store the clamped size. For example, (0, 480)
  // becomes (1, 480). The limit check and its message then use the clamped values: with a limit of
  // 16384, (20000, 100) fails.
  width = std::max(width, 1);
  height = std::max(height, 1);
  const GLint limit = vorn::gl::integer(GL_MAX_TEXTURE_SIZE);
  if (width <= limit && height <= limit) return 0;
  PyErr_Format(PyExc_ValueError, "%s: %d x %d pixels exceed the context's %d per side", owner, width, height, limit);
  return -1;
}

// Makes framebuffer `name` the target of draws and reads with a full viewport; remembers what it replaced.
void begin_target(RenderTargetBinding& previous, GLuint name, std::int32_t width, std::int32_t height) {
  // Only the first begin saves state, and a second begin before end leaves the saved values alone.
  // So end always returns to what was bound before the first begin; nested begins do not stack.
  if (!previous.active) {
    previous.draw_framebuffer = vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING);
    previous.read_framebuffer = vorn::gl::integer(GL_READ_FRAMEBUFFER_BINDING);
    glGetIntegerv(GL_VIEWPORT, previous.viewport);
    previous.active = true;
  }
  // GL_FRAMEBUFFER sets the draw and read bindings together. They are saved separately above
  // because they may have differed before.
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  glViewport(0, 0, width, height);
}

void end_target(RenderTargetBinding& previous) {
  // An end without a begin does nothing. active is cleared first, so a second end is also a no-op.
  if (!previous.active) return;
  previous.active = false;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, vorn::gl::still_there(previous.draw_framebuffer, glIsFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, vorn::gl::still_there(previous.read_framebuffer, glIsFramebuffer));
  // The viewport is restored from its four saved values: x, y, width and height.
  glViewport(previous.viewport[0], previous.viewport[1], previous.viewport[2], previous.viewport[3]);
}

// Parses (width, height) for constructors and resize under `function`'s name.
int size_arguments(const char* function, PyObject* args, PyObject* kwargs, std::int32_t& width,
                   std::int32_t& height) {
  // The || chain stops at the first failure, with that step's Python error left pending.
  PyObject* names[] = {str_width, str_height};
  PyObject* values[2];
  return vorn::parse_arguments(function, args, kwargs, names, 2, values) < 0 ||
                 vorn::to_int32(values[0], width) < 0 || vorn::to_int32(values[1], height) < 0
             ? -1
             : 0;
}

// ------------------------------------------------------------------------------------------- FrameBuffer

PyObject* bind_wrapper(PyObject* self, PyObject*);
PyObject* unbind_wrapper(PyObject* self, PyObject*);
PyObject* add_depth_wrapper(PyObject* self, PyObject*);
PyObject* add_color_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* begin_wrapper(PyObject* self, PyObject*);
PyObject* end_wrapper(PyObject* self, PyObject*);
PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
// The wrappers are declared ahead of these records because each Operation pairs a method name with
// its wrapper's address and a qualified name used in reports.
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper), "vorn.opengl.buffers.frame_buffer.FrameBuffer.bind"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper),
                          "vorn.opengl.buffers.frame_buffer.FrameBuffer.unbind"};
const Operation op_add_depth{&str_add_depth_attachment, wrapper_address(add_depth_wrapper),
                             "vorn.opengl.buffers.frame_buffer.FrameBuffer.add_depth_attachment"};
const Operation op_add_color{&str_add_color_attachment, wrapper_address(add_color_wrapper),
                             "vorn.opengl.buffers.frame_buffer.FrameBuffer.add_color_attachment"};
const Operation op_begin{&str_begin, wrapper_address(begin_wrapper), "vorn.opengl.buffers.frame_buffer.FrameBuffer.begin"};
const Operation op_end{&str_end, wrapper_address(end_wrapper), "vorn.opengl.buffers.frame_buffer.FrameBuffer.end"};
const Operation op_resize{&str_resize, wrapper_address(resize_wrapper),
                          "vorn.opengl.buffers.frame_buffer.FrameBuffer.resize"};
// Has no method name or wrapper. It is only passed to fail, to name the constructor in errors.
const Operation op_construct{nullptr, nullptr, "vorn.opengl.buffers.frame_buffer.FrameBuffer.__cinit__"};

// Binds `name` to GL_FRAMEBUFFER, unless a Python override of `op` runs instead.
void set_framebuffer(const Operation& op, FrameBufferObject* self, int skip_override, GLuint name) {
  vorn::Nothing nothing;
  // The Python wrappers always pass skip_override 1. Callers going through the table from C pass
  // their own value.
  if (overridden_plain(op, skip_override, self, nothing)) return;
  // Unbinding (name 0) needs only a live context, since framebuffer 0 exists in every context.
  // Binding a real name also requires that this buffer's framebuffer came from the current
  // context. A failure is reported, not raised.
  if (name != 0 ? !frame_buffer_usable_here(self, "FrameBuffer.bind") : !vorn::require_gl()) return report(op);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
}

void bind(FrameBufferObject* self, int skip_override) {
  // bind passes this buffer's name, while unbind passes 0 through the same path.
  set_framebuffer(op_bind, self, skip_override, self->framebuffer.get());
}
void unbind(FrameBufferObject* self, int skip_override) { set_framebuffer(op_unbind, self, skip_override, 0); }

// A new Texture2D of the buffer's size, attached at `attachment`; a new reference, or null.
PyObject* attach_texture(FrameBufferObject* self, GLenum attachment, GLenum internal_format, GLenum format,
                         GLenum type, PyObject* parameters) {
  // The "iiIIIO" format passes width and height as int, the three GLenums as unsigned int, and
  // parameters as an object. Using the buffer's current size keeps every attachment the same size.
  // Mip level 0 is attached.
  PyObject* texture = PyObject_CallFunction(reinterpret_cast<PyObject*>(texture_2d.type), "iiIIIO", self->width,
                                            self->height, internal_format, format, type, parameters);
  // Construction failed: the error is pending and nothing was attached.
  if (!texture) return nullptr;
  glNamedFramebufferTexture(self->framebuffer.get(), attachment,
                            reinterpret_cast<Texture2DObject*>(texture)->texture.get(), 0);
  return texture;
}

// A 32-bit float depth texture; one added before is replaced.
void add_depth_attachment(FrameBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  // The new texture is attached at GL_DEPTH_ATTACHMENT, which replaces any earlier one in GL.
  // Py_SETREF then drops the reference to the old Texture2D object.
  if (overridden_plain(op_add_depth, skip_override, self, nothing)) return;
  if (!frame_buffer_usable_here(self, "FrameBuffer.add_depth_attachment")) return report(op_add_depth);
  PyObject* texture = attach_texture(self, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
                                     Py_None);
  if (!texture) return report(op_add_depth);
  Py_SETREF(self->depth_texture, texture);
}

// Bounds the stack array `buffers` in add_color_attachment. check_new_color's limit never exceeds
// it, so index stays below 32.
constexpr GLint kMaxColorAttachments = 32;

// -1 with the reason unless a colour attachment named `name` can be added.
int check_new_color(FrameBufferObject* self, PyObject* name, PyObject* parameters) {
  // name reaches here unparsed from the wrapper, so its type is checked here.
  if (!PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "Argument 'name' has incorrect type (expected str, got %.200s)",
                 Py_TYPE(name)->tp_name);
    return -1;
  }
  // parameters is checked against the TextureParameter2D type imported from vorn.opengl.texture.
  if (vorn::check_argument_type(parameters, texture_parameter.type, "parameters", true) < 0) return -1;
  // PyList_GET_SIZE and PyDict_Contains below need a real list and dict. As the message says,
  // these members may no longer be a list and dict after they were cleared.
  if (!PyList_Check(self->color_attachments) || !PyDict_Check(self->attachment_names)) {
    PyErr_SetString(PyExc_TypeError, "FrameBuffer.add_color_attachment: the attachments were cleared");
    return -1;
  }
  // PyDict_Contains returns 1, 0 or -1. On -1 (for example, an unhashable name) its own error
  // stays pending, so only 1 sets ValueError. Both nonzero cases return -1.
  const int taken = PyDict_Contains(self->attachment_names, name);
  if (taken) {
    if (taken > 0) PyErr_Format(PyExc_ValueError, "FrameBuffer.add_color_attachment: %R is taken", name);
    return -1;
  }
  // The limit is the smallest of the three. For example, with 8 colour attachments, 8 draw buffers
  // and the cap of 32, the limit is 8: a ninth add fails when the list already holds 8.
  const Py_ssize_t limit =
      std::min({vorn::gl::integer(GL_MAX_COLOR_ATTACHMENTS), vorn::gl::integer(GL_MAX_DRAW_BUFFERS), kMaxColorAttachments});
  if (PyList_GET_SIZE(self->color_attachments) >= limit) {
    PyErr_Format(PyExc_ValueError, "FrameBuffer.add_color_attachment: the context takes %zd colour attachments",
                 limit);
    return -1;
  }
  return 0;
}

void add_color_attachment(FrameBufferObject* self, PyObject* name, PyObject* parameters, GLenum internal_format,
                          GLenum format, GLenum type, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_add_color, skip_override, self, nothing, name, parameters, internal_format, format, type)) {
    return;
  }
  if (!frame_buffer_usable_here(self, "FrameBuffer.add_color_attachment") || check_new_color(self, name, parameters) < 0) {
    return report(op_add_color);
  }
  // The index is the count before this add. The first attachment goes to GL_COLOR_ATTACHMENT0, the
  // second to GL_COLOR_ATTACHMENT0 + 1, and so on, matching its list position.
  const auto index = static_cast<GLenum>(PyList_GET_SIZE(self->color_attachments));
  // steal takes over attach_texture's new reference. The list and the dict each take their own
  // reference below.
  Ref texture = Ref::steal(attach_texture(self, GL_COLOR_ATTACHMENT0 + index, internal_format, format, type,
                                          parameters));
  if (!texture || PyList_Append(self->color_attachments, texture.get()) < 0 ||
      PyDict_SetItem(self->attachment_names, name, texture.get()) < 0) {
    return report(op_add_color);
  }
  // The draw buffers are rebuilt to cover every attachment so far, so fragment output k writes
  // attachment k. For the third add (index 2), three entries are set: ATTACHMENT0 to ATTACHMENT0 +
  // 2. Reads stay on attachment 0, the one color_texture returns.
  GLenum buffers[kMaxColorAttachments];
  for (GLenum k = 0; k <= index; ++k) buffers[k] = GL_COLOR_ATTACHMENT0 + k;
  glNamedFramebufferDrawBuffers(self->framebuffer.get(), static_cast<GLsizei>(index + 1), buffers);
  glNamedFramebufferReadBuffer(self->framebuffer.get(), GL_COLOR_ATTACHMENT0);
}

void begin(FrameBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_begin, skip_override, self, nothing)) return;
  if (!frame_buffer_usable_here(self, "FrameBuffer.begin")) return report(op_begin);
  // Completeness is checked on each begin. A buffer with no attachments, for instance, is
  // incomplete. The status appears in the message as four hex digits.
  const GLenum status = glCheckNamedFramebufferStatus(self->framebuffer.get(), GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    PyErr_Format(PyExc_RuntimeError, "FrameBuffer.begin: the frame buffer is incomplete (status 0x%04x)", status);
    return report(op_begin);
  }
  // Draws after this go into the buffer at its full size. The state saved in `previous` is what
  // end restores.
  begin_target(self->previous, self->framebuffer.get(), self->width, self->height);
}

void end(FrameBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_end, skip_override, self, nothing)) return;
  // end needs the same context as begin, since end_target binds and sets the viewport in the
  // current context.
  if (!frame_buffer_usable_here(self, "FrameBuffer.end")) return report(op_end);
  end_target(self->previous);
}

// New storage for one attachment through its own table; -1 on failure.
int resize_texture(PyObject* texture, std::int32_t width, std::int32_t height) {
  // A buffer without a depth attachment holds None, which counts as done.
  if (texture == Py_None) return 0;
  // Each item is type-checked before the cast to Texture2DObject, since the list and dict are
  // reachable from Python through properties.
  if (vorn::check_argument_type(texture, texture_2d.type, "texture", false) < 0) return -1;
  auto* texture_object = reinterpret_cast<Texture2DObject*>(texture);
  // Holds a reference to the texture while its resize runs, because the table call can run Python
  // code.
  Ref keep = Ref::borrow(texture);
  // The table call passes skip_override 0, unlike the Python wrappers' 1. Its new reference, or
  // null on failure, is released at once; only success matters.
  return Ref::steal(table_of(texture_object)->resize(texture_object, width, height, 0)) ? 0 : -1;
}

// Resizes the depth texture, then the colour attachments in order; stops at the first failure and says how
// many were resized.
int resize_attachments(FrameBufferObject* self, PyObject* attachments, std::int32_t width, std::int32_t height,
                       Py_ssize_t& resized) {
  // The depth slot counts as one even when it is None. For example, depth succeeds, colour 0
  // succeeds and colour 1 fails: the loop leaves resized at 2, one for depth and one for colour 0.
  resized = 0;
  if (resize_texture(self->depth_texture, width, height) < 0) return -1;
  ++resized;
  // If color_attachments is not a list, resize_attachments receives null and only the depth slot
  // is resized.
  const Py_ssize_t count = attachments ? PyList_GET_SIZE(attachments) : 0;
  for (Py_ssize_t k = 0; k < count; ++k, ++resized) {
    if (resize_texture(PyList_GET_ITEM(attachments, k), width, height) < 0) return -1;
  }
  return 0;
}

void resize(FrameBufferObject* self, std::int32_t width, std::int32_t height, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_resize, skip_override, self, nothing, width, height)) return;
  // target_size clamps width and height in place, so the size stored below is the clamped one.
  if (!vorn::require_gl() || target_size("FrameBuffer.resize", width, height) < 0) return report(op_resize);
  // A borrowed Ref keeps the list alive across resizes that may run Python code.
  Ref attachments = PyList_Check(self->color_attachments) ? Ref::borrow(self->color_attachments) : Ref();
  Py_ssize_t resized = 0;
  if (resize_attachments(self, attachments.get(), width, height, resized) < 0) {
    // All attachments keep one size: put back the ones already resized, then report.
    {
      // kept is scoped to this block, which closes before report runs. The rollback calls
      // therefore happen while the first failure's error is held by kept.
      vorn::KeptError kept;
      Py_ssize_t restored = 0;
      // self->width and self->height still hold the old size, since they are only updated after
      // success. The rollback resizes every attachment back to that size, and its own outcome is
      // ignored. When resized is 0 the depth texture failed first and nothing changed, so no
      // rollback is needed.
      if (resized > 0) resize_attachments(self, attachments.get(), self->width, self->height, restored);
    }
    return report(op_resize);
  }
  self->width = width;
  self->height = height;
  // Between begin and end, the viewport follows the new size. The saved `previous` state is left
  // as it was.
  if (self->previous.active) glViewport(0, 0, width, height);
}

// The functions are listed in the same order as the fields of FrameBufferTable.
const FrameBufferTable frame_buffer_table{bind, unbind, add_depth_attachment, add_color_attachment,
                                          begin, end, resize};

PyObject* bind_wrapper(PyObject* self, PyObject*) {
  // Each wrapper returns None even when the operation failed, because the operations report their
  // errors rather than raise them.
  bind(FrameBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* unbind_wrapper(PyObject* self, PyObject*) {
  unbind(FrameBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* add_depth_wrapper(PyObject* self, PyObject*) {
  add_depth_attachment(FrameBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* add_color_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_parameters, str_internal_format, str_format, str_type};
  PyObject* values[5];
  GLenum internal_format, format, type;
  // Unlike the operations, argument errors go through fail, whose result is returned to Python.
  // name and parameters pass on unconverted, for check_new_color to check.
  if (vorn::parse_arguments("add_color_attachment", args, kwargs, names, 5, values) < 0 ||
      vorn::to_uint32(values[2], "GLenum", internal_format) < 0 || vorn::to_uint32(values[3], "GLenum", format) < 0 ||
      vorn::to_uint32(values[4], "GLenum", type) < 0) {
    return fail(op_add_color);
  }
  add_color_attachment(FrameBufferClass::cast(self), values[0], values[1], internal_format, format, type, 1);
  Py_RETURN_NONE;
}
PyObject* begin_wrapper(PyObject* self, PyObject*) {
  begin(FrameBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* end_wrapper(PyObject* self, PyObject*) {
  end(FrameBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t width, height;
  if (size_arguments("resize", args, kwargs, width, height) < 0) return fail(op_resize);
  resize(FrameBufferClass::cast(self), width, height, 1);
  Py_RETURN_NONE;
}

// The order matters: the size is parsed, then a GL context is required, then the size is clamped
// against the texture limit. Only then are members set.
int initialise_frame_buffer(FrameBufferObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t width, height;
  if (size_arguments("__cinit__", args, kwargs, width, height) < 0 || !vorn::require_gl() ||
      target_size("FrameBuffer", width, height) < 0) {
    fail(op_construct);
    return -1;
  }
  // Each new container replaces the member as soon as it exists. If PyDict_New fails, the new list
  // is already stored when the error is reported.
  PyObject* attachments = PyList_New(0);
  if (attachments) Py_SETREF(self->color_attachments, attachments);
  PyObject* names = PyDict_New();
  if (names) Py_SETREF(self->attachment_names, names);
  if (!attachments || !names) {
    fail(op_construct);
    return -1;
  }
  self->width = width;
  self->height = height;
  // The framebuffer is created in whatever context is current. The context checks in later
  // operations compare against that context.
  self->framebuffer = vorn::gl::create_framebuffer();
  if (vorn::object_labels_supported()) {
    // The length is given explicitly because a string_view is not NUL-terminated.
    glObjectLabel(GL_FRAMEBUFFER, self->framebuffer.get(), static_cast<GLsizei>(frame_buffer_label.size()),
                  frame_buffer_label.data());
  }
  return 0;
}

template <auto Member>
PyObject* get_frame_buffer_member(PyObject* self, void*) {
  // One getter template serves any member: Member is a pointer to a FrameBufferObject field, and
  // to_python converts the field's value.
  return vorn::to_python(FrameBufferClass::cast(self)->*Member);
}
// The texture of colour attachment 0, or None before one is added.
PyObject* get_color_texture(PyObject* self, void*) {
  PyObject* attachments = FrameBufferClass::cast(self)->color_attachments;
  // Checks for a list again, since the member may have been cleared. The result is a new reference
  // to item 0.
  if (!PyList_Check(attachments) || PyList_GET_SIZE(attachments) == 0) Py_RETURN_NONE;
  return Py_NewRef(PyList_GET_ITEM(attachments, 0));
}
PyObject* get_frame_buffer_gl_id(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(FrameBufferClass::cast(self)->framebuffer.get());
}

PyMethodDef frame_buffer_methods[] = {
    {"bind", bind_wrapper, METH_NOARGS, "FrameBuffer.bind(self) -> void"},
    {"unbind", unbind_wrapper, METH_NOARGS, "FrameBuffer.unbind(self) -> void"},
    {"add_depth_attachment", add_depth_wrapper, METH_NOARGS, "FrameBuffer.add_depth_attachment(self) -> void"},
    {"add_color_attachment", vorn::method(add_color_wrapper), METH_VARARGS | METH_KEYWORDS,
     "FrameBuffer.add_color_attachment(self, str name, TextureParameter2D parameters, GLenum internal_format, "
     "GLenum format, GLenum type) -> void"},
    {"begin", begin_wrapper, METH_NOARGS, "FrameBuffer.begin(self) -> void"},
    {"end", end_wrapper, METH_NOARGS, "FrameBuffer.end(self) -> void"},
    {"resize", vorn::method(resize_wrapper), METH_VARARGS | METH_KEYWORDS,
     "FrameBuffer.resize(self, int width, int height) -> void"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Every property has a null setter, so all of them are read-only from Python.
PyGetSetDef frame_buffer_properties[] = {
    {"gl_id", get_frame_buffer_gl_id, nullptr, "name of the GL framebuffer", nullptr},
    {"width", get_frame_buffer_member<&FrameBufferObject::width>, nullptr, nullptr, nullptr},
    {"height", get_frame_buffer_member<&FrameBufferObject::height>, nullptr, nullptr, nullptr},
    {"depth_texture", get_frame_buffer_member<&FrameBufferObject::depth_texture>, nullptr, nullptr, nullptr},
    {"color_attachments", get_frame_buffer_member<&FrameBufferObject::color_attachments>, nullptr,
     "list of Texture2D, item k at colour attachment k", nullptr},
    {"attachment_names", get_frame_buffer_member<&FrameBufferObject::attachment_names>, nullptr,
     "dict: colour attachment name -> Texture2D", nullptr},
    {"color_texture", get_color_texture, nullptr,
     "Texture2D of colour attachment 0 (the same object across resize), or None before there is one", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- BackBuffer

PyObject* back_begin_wrapper(PyObject* self, PyObject*);
PyObject* back_end_wrapper(PyObject* self, PyObject*);
PyObject* back_resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
// The BackBuffer operations share the begin, end and resize name strings with FrameBuffer's.
const Operation op_back_begin{&str_begin, wrapper_address(back_begin_wrapper),
                              "vorn.opengl.buffers.frame_buffer.BackBuffer.begin"};
const Operation op_back_end{&str_end, wrapper_address(back_end_wrapper),
                            "vorn.opengl.buffers.frame_buffer.BackBuffer.end"};
const Operation op_back_resize{&str_resize, wrapper_address(back_resize_wrapper),
                               "vorn.opengl.buffers.frame_buffer.BackBuffer.resize"};
const Operation op_back_construct{nullptr, nullptr, "vorn.opengl.buffers.frame_buffer.BackBuffer.__cinit__"};

void back_begin(BackBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_back_begin, skip_override, self, nothing)) return;
  // Only a live context is needed: framebuffer 0 belongs to every context, so there is no
  // ownership check like FrameBuffer's.
  if (!vorn::require_gl()) return report(op_back_begin);
  // begin_target is called with name 0, binding the default framebuffer at this object's recorded
  // size.
  begin_target(self->previous, 0, self->width, self->height);
}

void back_end(BackBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_back_end, skip_override, self, nothing)) return;
  if (!vorn::require_gl()) return report(op_back_end);
  end_target(self->previous);
}

void back_resize(BackBufferObject* self, std::int32_t width, std::int32_t height, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_back_resize, skip_override, self, nothing, width, height)) return;
  // Clamps like target_size, but without the texture-size limit, and needs no GL. For example,
  // resize(0, 720) stores 1 x 720.
  self->width = std::max(width, 1);
  self->height = std::max(height, 1);
  // Outside begin and end, only the numbers change, and the next begin uses them. Inside, the live
  // viewport is also updated below.
  if (!self->previous.active) return;
  if (!vorn::require_gl()) return report(op_back_resize);
  glViewport(0, 0, self->width, self->height);
}

// The functions are listed in the order of BackBufferTable's fields.
const BackBufferTable back_buffer_table{back_begin, back_end, back_resize};

PyObject* back_begin_wrapper(PyObject* self, PyObject*) {
  back_begin(BackBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* back_end_wrapper(PyObject* self, PyObject*) {
  back_end(BackBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* back_resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t width, height;
  if (size_arguments("resize", args, kwargs, width, height) < 0) return fail(op_back_resize);
  back_resize(BackBufferClass::cast(self), width, height, 1);
  Py_RETURN_NONE;
}

// Needs no GL: the default framebuffer exists with the context.
int initialise_back_buffer(BackBufferObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t width, height;
  if (size_arguments("__cinit__", args, kwargs, width, height) < 0) {
    fail(op_back_construct);
    return -1;
  }
  // Both sides are clamped to at least 1, as back_resize does.
  self->width = std::max(width, 1);
  self->height = std::max(height, 1);
  return 0;
}

template <auto Member>
PyObject* get_back_buffer_member(PyObject* self, void*) {
  return vorn::to_python(BackBufferClass::cast(self)->*Member);
}

PyMethodDef back_buffer_methods[] = {
    {"begin", back_begin_wrapper, METH_NOARGS, "BackBuffer.begin(self) -> void"},
    {"end", back_end_wrapper, METH_NOARGS, "BackBuffer.end(self) -> void"},
    {"resize", vorn::method(back_resize_wrapper), METH_VARARGS | METH_KEYWORDS,
     "BackBuffer.resize(self, int width, int height) -> void"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef back_buffer_properties[] = {
    {"width", get_back_buffer_member<&BackBufferObject::width>, nullptr, nullptr, nullptr},
    {"height", get_back_buffer_member<&BackBufferObject::height>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------------ module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_frame_buffer =
    "FrameBuffer(width, height)\n"
    "\n"
    "An off-screen GL framebuffer with the attachments added to it (add_depth_attachment,\n"
    "add_color_attachment), all of one size; a window's scene draws into one.\n"
    "\n"
    "width, height: the size of its attachments in pixels (resize changes it).";
constexpr const char* doc_back_buffer =
    "BackBuffer(width, height)\n"
    "\n"
    "Stands for the framebuffer the application has bound for drawing (a window's back buffer) where a\n"
    "scene state takes a frame buffer: vorn draws into whatever is bound, and makes no GL object for it.\n"
    "\n"
    "width, height: its size in pixels.";

// Each class's table and hooks are set before ready builds the type, so the finished type has them
// from the start.
int init_classes(Module& m) {
  FrameBufferClass::table = &frame_buffer_table;
  FrameBufferClass::initialise = initialise_frame_buffer;
  // Python hands out raw memory for the instance, so the C++ framebuffer member is constructed in
  // place here. destroy_native runs its destructor when the object goes away.
  FrameBufferClass::construct_native = [](FrameBufferObject* self) { std::construct_at(&self->framebuffer); };
  FrameBufferClass::destroy_native = [](FrameBufferObject* self) { std::destroy_at(&self->framebuffer); };
  if (vorn::ready<FrameBufferClass>(m, "vorn.opengl.buffers.frame_buffer.FrameBuffer", "FrameBuffer",
                                    sizeof(FrameBufferObject), frame_buffer_methods, frame_buffer_properties,
                                    true, nullptr, doc_frame_buffer) < 0) {
    // __LINE__ tells the module which registration step failed.
    return m.fail(__LINE__);
  }
  BackBufferClass::table = &back_buffer_table;
  BackBufferClass::initialise = initialise_back_buffer;
  if (vorn::ready<BackBufferClass>(m, "vorn.opengl.buffers.frame_buffer.BackBuffer", "BackBuffer",
                                   sizeof(BackBufferObject), back_buffer_methods, back_buffer_properties,
                                   false, nullptr, doc_back_buffer) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Must succeed before any FrameBuffer is used: attach_texture calls texture_2d's type, and
// check_new_color and resize_texture check against the imported types.
int import_classes(Module& m) {
  if (vorn::import_class_with_table(texture_2d, "vorn.opengl.texture", "Texture2D", sizeof(Texture2DObject)) < 0 ||
      vorn::import_class_with_table(texture_parameter, "vorn.opengl.texture", "TextureParameter2D",
                                    sizeof(TextureParameter2DObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// An m_size of -1 marks a module that keeps its state in globals, such as the str_ pointers and
// module_state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "frame_buffer",
                          "Frame buffers: off-screen targets of colour and depth attachments, and the one the\n"
                          "application has bound.",
                          -1, nullptr};

// The empty record at the end terminates the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_add_depth_attachment, "add_depth_attachment"),
    vorn::identifier(&str_add_color_attachment, "add_color_attachment"),
    vorn::identifier(&str_begin, "begin"),
    vorn::identifier(&str_end, "end"),
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_parameters, "parameters"),
    vorn::identifier(&str_internal_format, "internal_format"),
    vorn::identifier(&str_format, "format"),
    vorn::identifier(&str_type, "type"),
    {},
};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.frame_buffer",
    .source_path = "vorn\\opengl\\buffers\\frame_buffer.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

// The init function's name must match the module name "frame_buffer" in `definition` for Python's
// import to find it.
PyMODINIT_FUNC PyInit_frame_buffer() { return module_state.load(); }
