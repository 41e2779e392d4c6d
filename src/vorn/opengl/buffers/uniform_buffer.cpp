// vorn.opengl.buffers.uniform_buffer: UniformBuffer, a GL uniform buffer of a fixed size. Every offset and
// size is checked against that size before GL or memory is touched.
#include "vorn/opengl/buffers/uniform_buffer.hpp"

#include <memory>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/operation.hpp"

namespace {

using namespace vorn::opengl;
using vorn::Module;
using vorn::Ref;

// Builds the uniform_buffer module and its UniformBuffer class, a GL buffer whose byte size is
// fixed when it is constructed. Each Python method enters through a wrapper that converts its
// arguments and calls the native operation with skip_override 1. The same native operations are
// also reachable through uniform_buffer_table. All of them except buffer_sub_data first give a
// Python override the chance to run. Byte ranges pass check_range before any GL call, and GL work
// is preceded by require_gl. The str_ pointers below are paired with their text in the strings
// table near the end.
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_bind_base;
PyObject* str_get_sub_data;
PyObject* str_size;
PyObject* str_offset;
PyObject* str_data;

using UniformBufferClass = vorn::ExtensionClass<UniformBufferObject>;

PyObject* buffer_sub_data_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* bind_wrapper(PyObject* self, PyObject*);
PyObject* bind_base_wrapper(PyObject* self, PyObject* index);
PyObject* get_sub_data_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* unbind_wrapper(PyObject* self, PyObject*);
// buffer_sub_data has no name or wrapper address here because it never looks for an override; the
// operation is only used to label failures and traces.
const Operation op_buffer_sub_data{nullptr, nullptr, "vorn.opengl.buffers.uniform_buffer.UniformBuffer.buffer_sub_data"};
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper), "vorn.opengl.buffers.uniform_buffer.UniformBuffer.bind"};
const Operation op_bind_base{&str_bind_base, wrapper_address(bind_base_wrapper),
                             "vorn.opengl.buffers.uniform_buffer.UniformBuffer.bind_base"};
const Operation op_get_sub_data{&str_get_sub_data, wrapper_address(get_sub_data_wrapper),
                                "vorn.opengl.buffers.uniform_buffer.UniformBuffer.get_sub_data"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper),
                          "vorn.opengl.buffers.uniform_buffer.UniformBuffer.unbind"};
const Operation op_construct{nullptr, nullptr, "vorn.opengl.buffers.uniform_buffer.UniformBuffer.__cinit__"};

// -1 with ValueError unless `size` bytes from `offset` lie inside the buffer.
int check_range(const UniformBufferObject* self, const char* operation, Py_ssize_t offset, Py_ssize_t size) {
  // Written so nothing can overflow: offset is bounded first, then size is compared with the room
  // left. For a 64-byte buffer, 16 bytes at offset 48 fit (16 <= 64 - 48), but 20 bytes at 48 do
  // not, nor does any offset above 64.
  if (offset >= 0 && offset <= self->size && size <= self->size - offset) return 0;
  PyErr_Format(PyExc_ValueError, "UniformBuffer.%s: %zd bytes at offset %zd do not fit in the buffer's %zd bytes",
               operation, size, offset, self->size);
  return -1;
}

// No override dispatch: the data is native memory. A negative size copies nothing.
PyObject* buffer_sub_data(UniformBufferObject* self, Py_ssize_t offset, const void* data, Py_ssize_t size, int) {
  // Clamped before the range check, so a negative size behaves like 0 and always passes at any
  // offset from 0 to the buffer's size.
  if (size < 0) size = 0;
  if (check_range(self, "buffer_sub_data", offset, size) < 0) return fail(op_buffer_sub_data);
  // A null pointer is only refused when bytes would be read from it; an empty copy with null data
  // succeeds.
  if (size > 0 && !data) {
    PyErr_SetString(PyExc_ValueError, "UniformBuffer.buffer_sub_data: no data to copy");
    return fail(op_buffer_sub_data);
  }
  if (!vorn::require_gl()) return fail(op_buffer_sub_data);
  // A zero-length copy skips GL entirely but still returns None.
  if (size > 0) glNamedBufferSubData(self->buffer.get(), offset, size, data);
  Py_RETURN_NONE;
}

// Binds `name` to GL_UNIFORM_BUFFER, unless a Python override of `op` runs instead.
PyObject* set_uniform_buffer(const Operation& op, UniformBufferObject* self, int skip_override, GLuint name) {
  PyObject* result = nullptr;
  // When overridden reports that a Python override ran, its result is handed back through traced
  // instead of binding here.
  if (overridden(op, skip_override, self, result)) return traced(op, result);
  if (!vorn::require_gl()) return fail(op);
  glBindBuffer(GL_UNIFORM_BUFFER, name);
  Py_RETURN_NONE;
}

PyObject* bind(UniformBufferObject* self, int skip_override) {
  return set_uniform_buffer(op_bind, self, skip_override, self->buffer.get());
}
PyObject* unbind(UniformBufferObject* self, int skip_override) {
  return set_uniform_buffer(op_unbind, self, skip_override, 0);
}

PyObject* bind_base(UniformBufferObject* self, GLuint index, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_bind_base, skip_override, self, result, index)) return traced(op_bind_base, result);
  if (!vorn::require_gl()) return fail(op_bind_base);
  GLint points = 0;
  // The limit is queried on every call, so a binding point is checked against the current
  // context's own maximum.
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &points);
  // The comparison is unsigned, so with a reported maximum of 8 the valid points are 0 to 7 and 8
  // is refused.
  if (index >= static_cast<GLuint>(points)) {
    PyErr_Format(PyExc_ValueError, "UniformBuffer.bind_base: binding point %u is outside 0 to %d", index, points - 1);
    return fail(op_bind_base);
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, index, self->buffer.get());
  Py_RETURN_NONE;
}

PyObject* get_sub_data(UniformBufferObject* self, Py_ssize_t offset, Py_ssize_t size, int skip_override) {
  PyObject* result = nullptr;
  // The override receives offset and size as long long, before any clamping or range check.
  if (overridden(op_get_sub_data, skip_override, self, result, static_cast<long long>(offset),
                 static_cast<long long>(size))) {
    return traced(op_get_sub_data, result);
  }
  // A negative size yields an empty bytes object, provided the offset is still inside the buffer.
  if (size < 0) size = 0;
  if (check_range(self, "get_sub_data", offset, size) < 0 || !vorn::require_gl()) return fail(op_get_sub_data);
  // The bytes object is created uninitialised at the requested length and filled in place by GL
  // below.
  Ref bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, size));
  if (!bytes) return fail(op_get_sub_data);
  // Skipped for size 0, leaving the empty bytes object as the result.
  if (size > 0) glGetNamedBufferSubData(self->buffer.get(), offset, size, PyBytes_AS_STRING(bytes.get()));
  return bytes.release();
}

// The member order must match UniformBufferTable: buffer_sub_data, bind, bind_base, get_sub_data,
// unbind.
const UniformBufferTable uniform_buffer_table{buffer_sub_data, bind, bind_base, get_sub_data, unbind};

// Host form: buffer_sub_data(offset, data) with a bytes-like `data`, copied whole.
PyObject* buffer_sub_data_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_offset, str_data};
  PyObject* values[2];
  std::int32_t offset;
  Py_buffer view;
  // Conversion stops at the first failure. Offset is read as a 32-bit integer, and data must
  // export a simple contiguous buffer whose whole length is written, so data longer than the room
  // left after offset is refused by check_range.
  if (vorn::parse_arguments("buffer_sub_data", args, kwargs, names, 2, values) < 0 ||
      vorn::to_int32(values[0], offset) < 0 || PyObject_GetBuffer(values[1], &view, PyBUF_SIMPLE) < 0) {
    return fail(op_buffer_sub_data);
  }
  PyObject* result = buffer_sub_data(UniformBufferClass::cast(self), offset, view.buf, view.len, 1);
  // Released after the copy whether or not it succeeded, since buffer_sub_data uses view.buf only
  // during the call.
  PyBuffer_Release(&view);
  return traced(op_buffer_sub_data, result);
}

// Wrappers pass skip_override 1, so a call arriving through the Python method does not look for an
// override again.
PyObject* bind_wrapper(PyObject* self, PyObject*) { return traced(op_bind, bind(UniformBufferClass::cast(self), 1)); }
PyObject* unbind_wrapper(PyObject* self, PyObject*) {
  return traced(op_unbind, unbind(UniformBufferClass::cast(self), 1));
}
PyObject* bind_base_wrapper(PyObject* self, PyObject* index_object) {
  GLuint index;
  // The index must convert to an unsigned 32-bit value; its range against the context's binding
  // points is checked later in bind_base.
  if (vorn::to_uint32(index_object, "GLuint", index) < 0) return fail(op_bind_base);
  return traced(op_bind_base, bind_base(UniformBufferClass::cast(self), index, 1));
}
PyObject* get_sub_data_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_offset, str_size};
  PyObject* values[2];
  std::int32_t offset, size;
  if (vorn::parse_arguments("get_sub_data", args, kwargs, names, 2, values) < 0 ||
      vorn::to_int32(values[0], offset) < 0 || vorn::to_int32(values[1], size) < 0) {
    return fail(op_get_sub_data);
  }
  return traced(op_get_sub_data, get_sub_data(UniformBufferClass::cast(self), offset, size, 1));
}

int initialise(UniformBufferObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_size};
  PyObject* value;
  std::int32_t size;
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 1, &value) < 0 || vorn::to_int32(value, size) < 0 ||
      !vorn::require_gl()) {
    fail(op_construct);
    return -1;
  }
  // A negative size is stored as 0, and the buffer keeps this size for its whole life; every range
  // check uses it.
  self->size = size < 0 ? 0 : size;
  self->buffer = vorn::gl::create_buffer();
  // Allocates the buffer's storage with no initial data (nullptr) and the GL_DYNAMIC_DRAW hint; a
  // failure here leaves construction failing with -1.
  if (store_buffer(self->buffer.get(), self->size, nullptr, GL_DYNAMIC_DRAW, "UniformBuffer",
                   nullptr, "its storage") < 0) {
    fail(op_construct);
    return -1;
  }
  return 0;
}

PyObject* get_gl_id(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(UniformBufferClass::cast(self)->buffer.get());
}
PyObject* get_size(PyObject* self, void*) { return PyLong_FromSsize_t(UniformBufferClass::cast(self)->size); }

PyMethodDef methods[] = {
    {"buffer_sub_data", vorn::method(buffer_sub_data_wrapper), METH_VARARGS | METH_KEYWORDS,
     "UniformBuffer.buffer_sub_data(self, int offset, data)"},
    {"bind", bind_wrapper, METH_NOARGS, "UniformBuffer.bind(self)"},
    {"bind_base", bind_base_wrapper, METH_O, "UniformBuffer.bind_base(self, GLuint index)"},
    {"get_sub_data", vorn::method(get_sub_data_wrapper), METH_VARARGS | METH_KEYWORDS,
     "UniformBuffer.get_sub_data(self, int offset, int size)"},
    {"unbind", unbind_wrapper, METH_NOARGS, "UniformBuffer.unbind(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef properties[] = {
    {"gl_id", get_gl_id, nullptr, "name of the GL buffer", nullptr},
    {"size", get_size, nullptr, "size in bytes", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_uniform_buffer =
    "UniformBuffer(size)\n"
    "\n"
    "A GL buffer holding a uniform block's data, written with buffer_sub_data and bound to a binding\n"
    "point (bind_base).\n"
    "\n"
    "size: its size in bytes.";

int init_classes(Module& m) {
  UniformBufferClass::table = &uniform_buffer_table;
  UniformBufferClass::initialise = initialise;
  // The instance's memory is allocated by Python, so the C++ member is constructed and destroyed
  // in place through these hooks.
  UniformBufferClass::construct_native = [](UniformBufferObject* self) { std::construct_at(&self->buffer); };
  UniformBufferClass::destroy_native = [](UniformBufferObject* self) { std::destroy_at(&self->buffer); };
  // Registers the class on the module with the methods and the read-only gl_id and size
  // properties; a failure is reported through m.fail with this source line.
  return vorn::ready<UniformBufferClass>(m, "vorn.opengl.buffers.uniform_buffer.UniformBuffer", "UniformBuffer",
                                         sizeof(UniformBufferObject), methods, properties, false, nullptr,
                                         doc_uniform_buffer) < 0
             ? m.fail(__LINE__)
             : 0;
}

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "uniform_buffer",
                          "GL uniform buffers: blocks of shader constants filled from the host.", -1, nullptr};

// Each record pairs a str_ pointer with its text; the empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_bind_base, "bind_base"),
    vorn::identifier(&str_get_sub_data, "get_sub_data"),
    vorn::identifier(&str_size, "size"),
    vorn::identifier(&str_offset, "offset"),
    vorn::identifier(&str_data, "data"),
    {},
};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.uniform_buffer",
    .source_path = "vorn\\opengl\\buffers\\uniform_buffer.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// The module's entry point; all setup, including the strings and init_classes, goes through
// module_state.load.
PyMODINIT_FUNC PyInit_uniform_buffer() { return module_state.load(); }
