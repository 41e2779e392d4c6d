// vorn.opengl.buffers.pixel_buffer: PixelBuffer reads one 32-bit float channel of a colour attachment into
// host memory for per-pixel queries, and owns a pixel-buffer object of the same size for GL-side transfers,
// which holds the last read once bound.
// Sizes and coordinates are checked, so no read or query leaves the storage.
#include "vorn/opengl/buffers/pixel_buffer.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/pixel_transfer.hpp"
#include "vorn/runtime/memory.hpp"

namespace {

using namespace vorn::opengl;
using vorn::Module;
using vorn::Ref;

// Interned names filled from the strings table; they serve as operation names and argument
// keywords.
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_buffer_data;
PyObject* str_read_pixels;
PyObject* str_get_pixel;
PyObject* str_resize;
PyObject* str_width;
PyObject* str_height;
PyObject* str_attachment_index;
PyObject* str_x;
PyObject* str_y;

using PixelBufferClass = vorn::ExtensionClass<PixelBufferObject>;

// Declared ahead so that the Operation records can take the wrappers' addresses.
PyObject* bind_wrapper(PyObject* self, PyObject*);
PyObject* unbind_wrapper(PyObject* self, PyObject*);
PyObject* buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* read_pixels_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* get_pixel_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper), "vorn.opengl.buffers.pixel_buffer.PixelBuffer.bind"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper),
                          "vorn.opengl.buffers.pixel_buffer.PixelBuffer.unbind"};
const Operation op_buffer_data{&str_buffer_data, wrapper_address(buffer_data_wrapper),
                               "vorn.opengl.buffers.pixel_buffer.PixelBuffer.buffer_data"};
const Operation op_read_pixels{&str_read_pixels, wrapper_address(read_pixels_wrapper),
                               "vorn.opengl.buffers.pixel_buffer.PixelBuffer.read_pixels"};
const Operation op_get_pixel{&str_get_pixel, wrapper_address(get_pixel_wrapper),
                             "vorn.opengl.buffers.pixel_buffer.PixelBuffer.get_pixel"};
const Operation op_resize{&str_resize, wrapper_address(resize_wrapper),
                          "vorn.opengl.buffers.pixel_buffer.PixelBuffer.resize"};
// Construction has no method name or wrapper; this record only labels failures in initialise.
const Operation op_construct{nullptr, nullptr, "vorn.opengl.buffers.pixel_buffer.PixelBuffer.__cinit__"};

// The host copy stays allocated from frame to frame; only what was read is forgotten.
void forget_read(PixelBufferObject* self) {
  // With a read size of 0 x 0, get_pixel gives 0.0 for every pixel and bind has nothing to upload
  // until the next read.
  self->read_width = self->read_height = 0;
  self->buffer_holds_read = false;
}

GLsizeiptr storage_bytes(std::int32_t width, std::int32_t height) {
  // Widens before multiplying: 32768 x 32768 x 4 gives 4294967296, which a 32-bit int could not
  // hold.
  return static_cast<GLsizeiptr>(width) * height * static_cast<GLsizeiptr>(sizeof(float));
}

// GL storage for width x height floats; -1 with ValueError for sizes no framebuffer can have, or with
// MemoryError when GL cannot allocate it: the buffer then keeps its size, its storage and its last read.
int allocate(PixelBufferObject* self, std::int32_t width, std::int32_t height) {
  // Negative sizes become 0, so (-3, 10) allocates 0 bytes and every later read is empty.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const GLint limit = vorn::gl::integer(GL_MAX_TEXTURE_SIZE);
  if (width > limit || height > limit) {
    PyErr_Format(PyExc_ValueError, "PixelBuffer: %d x %d pixels exceed the context's %d per side", width, height,
                 limit);
    return -1;
  }
  const GLsizeiptr bytes = storage_bytes(width, height);
  vorn::GlErrorCheck check;
  glNamedBufferData(self->buffer.get(), bytes, nullptr, GL_STREAM_READ);
  // Only GL_OUT_OF_MEMORY is treated as failure; the size is then neither recorded nor changed.
  if (check.error() == GL_OUT_OF_MEMORY) {
    // The failed allocation took the old storage with it.
    glNamedBufferData(self->buffer.get(), storage_bytes(self->width, self->height), nullptr, GL_STREAM_READ);
    // The error state left by the retry is taken and dropped.
    check.error();
    PyErr_Format(PyExc_MemoryError, "PixelBuffer: GL could not allocate %zd bytes for %d x %d pixels",
                 static_cast<Py_ssize_t>(bytes), width, height);
    return -1;
  }
  // Size is committed only after GL has accepted the new storage.
  self->width = width;
  self->height = height;
  forget_read(self);
  // A host copy of another size is given back; the next read makes one of the new size.
  if (self->pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    std::vector<float>().swap(self->pixels);
  }
  return 0;
}

// ----------------------------------------------------------------------------------------------- slots

// Binds `name` to GL_PIXEL_PACK_BUFFER, unless a Python override of `op` runs instead.
void set_pack_buffer(const Operation& op, PixelBufferObject* self, int skip_override, GLuint name) {
  // Used by unbind with name 0. The override check comes before the GL check, so an override runs
  // even without a GL context.
  vorn::Nothing nothing;
  if (overridden_plain(op, skip_override, self, nothing)) return;
  if (!vorn::require_gl()) return report(op);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
}

// Uploads the host copy into the GL buffer at most once per read, then binds the buffer as
// GL_PIXEL_PACK_BUFFER.
void bind(PixelBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_bind, skip_override, self, nothing)) return;
  if (!vorn::require_gl()) return report(op_bind);
  // What was read since the buffer was last bound goes into it first, so that it binds the last read and not
  // what an earlier one left. The read never exceeds the storage (read_pixels checks it).
  const auto count = static_cast<std::size_t>(self->read_width) * static_cast<std::size_t>(self->read_height);
  // buffer_holds_read is reset by every read_pixels and forget_read, so a second bind after the
  // same read skips the upload.
  if (!self->buffer_holds_read && count != 0) {
    // Uploads read_width x read_height floats in the bottom-up row order that glReadPixels
    // produced.
    glNamedBufferSubData(self->buffer.get(), 0, static_cast<GLsizeiptr>(count * sizeof(float)), self->pixels.data());
    self->buffer_holds_read = true;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, self->buffer.get());
}
// Binding 0 restores ordinary client-memory pack transfers.
void unbind(PixelBufferObject* self, int skip_override) { set_pack_buffer(op_unbind, self, skip_override, 0); }

// Reallocates the current size, which drops both the GL contents and the last read through
// allocate.
void buffer_data(PixelBufferObject* self, int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_buffer_data, skip_override, self, nothing)) return;
  if (!vorn::require_gl() || allocate(self, self->width, self->height) < 0) return report(op_buffer_data);
}

// -1 with the reason unless colour attachment `index` of the bound read framebuffer can be read as floats.
int check_readable(std::int32_t index) {
  // Checks the read-framebuffer binding rather than the draw binding, because that is what
  // glReadPixels reads from.
  const GLint framebuffer = vorn::gl::integer(GL_READ_FRAMEBUFFER_BINDING);
  if (framebuffer == 0) {
    PyErr_Format(PyExc_RuntimeError, "PixelBuffer.read_pixels: no frame buffer is bound for reading (%s)",
                 refused_frame_buffer_hint);
    return -1;
  }
  // Indices outside [0, GL_MAX_COLOR_ATTACHMENTS) are rejected before GL_COLOR_ATTACHMENT0 + index
  // is formed.
  if (index < 0 || index >= vorn::gl::integer(GL_MAX_COLOR_ATTACHMENTS)) {
    PyErr_Format(PyExc_ValueError, "PixelBuffer.read_pixels: no colour attachment %d", index);
    return -1;
  }
  const auto attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index);
  GLint object_type = GL_NONE, component_type = GL_NONE;
  glGetNamedFramebufferAttachmentParameteriv(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                             &object_type);
  if (object_type == GL_NONE) {
    // When object labels are available, a framebuffer that lacks the vorn label gets the longer
    // message with the hint; otherwise the shorter one is used.
    if (vorn::object_labels_supported() &&
        !vorn::carries_label(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer), frame_buffer_label)) {
      PyErr_Format(PyExc_ValueError,
                   "PixelBuffer.read_pixels: the frame buffer bound for reading is not a vorn FrameBuffer and has no "
                   "colour attachment %d (%s)",
                   index, refused_frame_buffer_hint);
    } else {
      PyErr_Format(PyExc_ValueError, "PixelBuffer.read_pixels: the frame buffer has no colour attachment %d", index);
    }
    return -1;
  }
  glGetNamedFramebufferAttachmentParameteriv(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                                             &component_type);
  // The read uses GL_RED with GL_FLOAT, which GL does not allow for integer colour buffers.
  if (component_type == GL_INT || component_type == GL_UNSIGNED_INT) {
    PyErr_Format(PyExc_ValueError, "PixelBuffer.read_pixels: colour attachment %d holds integers", index);
    return -1;
  }
  const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_READ_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    PyErr_Format(PyExc_RuntimeError, "PixelBuffer.read_pixels: the frame buffer is incomplete (status 0x%04x)", status);
    return -1;
  }
  return 0;
}

// Room for w x h floats in the host copy; it grows only, so a steady run of frames allocates nothing.
int reserve_pixels(PixelBufferObject* self, std::int32_t w, std::int32_t h) {
  const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (self->pixels.size() >= count) return 0;
  if (vorn::allocate_or_raise([&] { self->pixels.resize(count); }) == 0) return 0;
  PyErr_Format(PyExc_MemoryError, "PixelBuffer.read_pixels: no memory for the host copy of %d x %d pixels (%zu bytes)",
               w, h, count * sizeof(float));
  return -1;
}

// Makes one attempt to read the attachment into the host copy. forget_read runs first, so every
// early return leaves no read and get_pixel gives 0.0.
void read_pixels(PixelBufferObject* self, std::int32_t attachment_index, std::int32_t width, std::int32_t height,
                 int skip_override) {
  vorn::Nothing nothing;
  if (overridden_plain(op_read_pixels, skip_override, self, nothing, attachment_index, width, height)) return;
  if (!vorn::require_gl()) return report(op_read_pixels);
  forget_read(self);
  // Never more than the buffer's size, whatever size is asked for, and nothing while its GL storage is short
  // of that size (an allocation GL refused).
  const std::int32_t w = std::clamp(width, 0, self->width), h = std::clamp(height, 0, self->height);
  GLint64 storage = 0;
  glGetNamedBufferParameteri64v(self->buffer.get(), GL_BUFFER_SIZE, &storage);
  const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // An empty area, or storage smaller than the area (left by a refused allocation), returns
  // without an error and without a read.
  if (count == 0 || count * sizeof(float) > static_cast<std::size_t>(storage)) return;
  if (check_readable(attachment_index) < 0 || reserve_pixels(self, w, h) < 0) return report(op_read_pixels);
  // The read buffer is saved here and restored after the read so that the caller's GL state is
  // unchanged.
  const GLint previous_read_buffer = vorn::gl::integer(GL_READ_BUFFER);
  glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + attachment_index));
  {
    // Straight into the host copy that get_pixel reads: GL's one copy of the pixels is the only one.
    PixelTransfer transfer(PixelTransfer::pack, 0);
    // Reads from the lower-left corner, so the first row in the host copy is the bottom row of the
    // area.
    glReadPixels(0, 0, w, h, GL_RED, GL_FLOAT, self->pixels.data());
  }
  glReadBuffer(static_cast<GLenum>(previous_read_buffer));
  self->read_width = w;
  self->read_height = h;
  // Marks the new read as not yet uploaded, so the next bind copies it into the GL buffer.
  self->buffer_holds_read = false;
}

// (0, 0) is the top-left pixel of the area read; 0.0 outside it.
float get_pixel(PixelBufferObject* self, std::int32_t x, std::int32_t y, int skip_override) {
  float result = 0.0f;
  if (overridden_plain(op_get_pixel, skip_override, self, result, x, y)) return result;
  // Coordinates outside the last read area, including every pixel when nothing was read, give 0.0.
  if (x < 0 || y < 0 || x >= self->read_width || y >= self->read_height) return 0.0f;
  // Turns top-down y into GL's bottom-up rows. Example: with read_height 480, y = 0 reads row 479
  // and y = 479 reads row 0.
  const auto row = static_cast<std::size_t>(self->read_height - 1 - y);
  return self->pixels[row * static_cast<std::size_t>(self->read_width) + static_cast<std::size_t>(x)];
}

// Returns a new reference to None, or null with an error set. An override's result passes through
// traced.
PyObject* resize(PixelBufferObject* self, std::int32_t width, std::int32_t height, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_resize, skip_override, self, result, width, height)) return traced(op_resize, result);
  if (!vorn::require_gl() || allocate(self, width, height) < 0) return fail(op_resize);
  Py_RETURN_NONE;
}

// The order must match the slots of PixelBufferTable.
const PixelBufferTable pixel_buffer_table{bind, unbind, buffer_data, read_pixels, get_pixel, resize};

// --------------------------------------------------------------------------------------------- wrappers

// Parses the named signed 32-bit arguments of a host call; -1 with the argument error.
template <std::size_t N>
int int_arguments(const char* function, PyObject* args, PyObject* kwargs, PyObject* const (&names)[N],
                  std::int32_t (&out)[N]) {
  PyObject* values[N];
  if (vorn::parse_arguments(function, args, kwargs, names, N, values) < 0) return -1;
  for (std::size_t i = 0; i < N; ++i) {
    if (vorn::to_int32(values[i], out[i]) < 0) return -1;
  }
  return 0;
}

// The wrappers pass 1 for skip_override because the call arrived through the Python method itself.
PyObject* bind_wrapper(PyObject* self, PyObject*) {
  bind(PixelBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* unbind_wrapper(PyObject* self, PyObject*) {
  unbind(PixelBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
  buffer_data(PixelBufferClass::cast(self), 1);
  Py_RETURN_NONE;
}
PyObject* read_pixels_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* const names[] = {str_attachment_index, str_width, str_height};
  std::int32_t values[3];
  if (int_arguments("read_pixels", args, kwargs, names, values) < 0) return fail(op_read_pixels);
  read_pixels(PixelBufferClass::cast(self), values[0], values[1], values[2], 1);
  Py_RETURN_NONE;
}
PyObject* get_pixel_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* const names[] = {str_x, str_y};
  std::int32_t values[2];
  if (int_arguments("get_pixel", args, kwargs, names, values) < 0) return fail(op_get_pixel);
  return PyFloat_FromDouble(get_pixel(PixelBufferClass::cast(self), values[0], values[1], 1));
}
PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* const names[] = {str_width, str_height};
  std::int32_t values[2];
  if (int_arguments("resize", args, kwargs, names, values) < 0) return fail(op_resize);
  return traced(op_resize, resize(PixelBufferClass::cast(self), values[0], values[1], 1));
}

// GL is required before any buffer is created. If allocate fails, the created buffer stays in
// self->buffer until destroy_native destroys it.
int initialise(PixelBufferObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* const names[] = {str_width, str_height};
  std::int32_t values[2];
  if (int_arguments("__cinit__", args, kwargs, names, values) < 0 || !vorn::require_gl()) {
    fail(op_construct);
    return -1;
  }
  // The GL buffer name is created once here; resize and buffer_data only reallocate its storage.
  self->buffer = vorn::gl::create_buffer();
  if (allocate(self, values[0], values[1]) < 0) {
    fail(op_construct);
    return -1;
  }
  return 0;
}

template <auto Member>
PyObject* get_member(PyObject* self, void*) {
  return vorn::to_python(PixelBufferClass::cast(self)->*Member);
}
// Exposes the GL buffer name as a Python int.
PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(PixelBufferClass::cast(self)->buffer.get()); }

PyMethodDef methods[] = {
    {"bind", bind_wrapper, METH_NOARGS, "PixelBuffer.bind(self) -> void"},
    {"unbind", unbind_wrapper, METH_NOARGS, "PixelBuffer.unbind(self) -> void"},
    {"buffer_data", buffer_data_wrapper, METH_NOARGS, "PixelBuffer.buffer_data(self) -> void"},
    {"read_pixels", vorn::method(read_pixels_wrapper), METH_VARARGS | METH_KEYWORDS,
     "PixelBuffer.read_pixels(self, int attachment_index, int width, int height) -> void"},
    {"get_pixel", vorn::method(get_pixel_wrapper), METH_VARARGS | METH_KEYWORDS,
     "PixelBuffer.get_pixel(self, int x, int y) -> float"},
    {"resize", vorn::method(resize_wrapper), METH_VARARGS | METH_KEYWORDS, "PixelBuffer.resize(self, int width, int height)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Every property is read-only, since no setter is given.
PyGetSetDef properties[] = {
    {"gl_id", get_gl_id, nullptr, "name of the GL pixel-buffer object", nullptr},
    {"width", get_member<&PixelBufferObject::width>, nullptr, nullptr, nullptr},
    {"height", get_member<&PixelBufferObject::height>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_pixel_buffer =
    "PixelBuffer(width, height)\n"
    "\n"
    "Holds the pick identifiers read from a colour attachment of the bound frame buffer (read_pixels),\n"
    "and gives the one at a pixel (get_pixel(x, y), rows from the top; 0.0 outside).\n"
    "\n"
    "width, height: the size it reads, in pixels (resize changes it).";

// Python allocates the object as raw memory, so the C++ members are built in place on construction
// and destroyed, in reverse order, on destruction.
int init_classes(Module& m) {
  PixelBufferClass::table = &pixel_buffer_table;
  PixelBufferClass::initialise = initialise;
  PixelBufferClass::construct_native = [](PixelBufferObject* self) {
    std::construct_at(&self->buffer);
    std::construct_at(&self->pixels);
  };
  PixelBufferClass::destroy_native = [](PixelBufferObject* self) {
    std::destroy_at(&self->pixels);
    std::destroy_at(&self->buffer);
  };
  return vorn::ready<PixelBufferClass>(m, "vorn.opengl.buffers.pixel_buffer.PixelBuffer", "PixelBuffer",
                                       sizeof(PixelBufferObject), methods, properties, false, nullptr,
                                       doc_pixel_buffer) < 0
             ? m.fail(__LINE__)
             : 0;
}

// This module needs no classes from other modules and no body, so its definition gives neither.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "pixel_buffer",
                          "Reads a frame buffer's identifier attachment back to the host.", -1, nullptr};

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_buffer_data, "buffer_data"),
    vorn::identifier(&str_read_pixels, "read_pixels"),
    vorn::identifier(&str_get_pixel, "get_pixel"),
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_attachment_index, "attachment_index"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    {},
};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.pixel_buffer",
    .source_path = "vorn\\opengl\\buffers\\pixel_buffer.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Loading goes through module_state, which applies module_definition.
PyMODINIT_FUNC PyInit_pixel_buffer() { return module_state.load(); }
