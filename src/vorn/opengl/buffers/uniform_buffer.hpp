// Instance and operation table of vorn.opengl.buffers.uniform_buffer.UniformBuffer: a GL uniform buffer of
// a fixed size. Offsets and sizes are checked against that size before GL or memory is touched.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include "vorn/opengl/gl_name.hpp"

namespace vorn::opengl {

struct UniformBufferObject;

struct UniformBufferTable {
  // Copies `size` bytes from `data` to `offset`; no override dispatch (the data is native memory).
  PyObject* (*buffer_sub_data)(UniformBufferObject* self, Py_ssize_t offset, const void* data, Py_ssize_t size,
                               int skip_override);
  PyObject* (*bind)(UniformBufferObject* self, int skip_override);                        // GL_UNIFORM_BUFFER
  PyObject* (*bind_base)(UniformBufferObject* self, GLuint index, int skip_override);      // binding point `index`
  PyObject* (*get_sub_data)(UniformBufferObject* self, Py_ssize_t offset, Py_ssize_t size, int skip_override);  // bytes
  PyObject* (*unbind)(UniformBufferObject* self, int skip_override);                      // GL_UNIFORM_BUFFER <- 0
};

// UniformBuffer(size): a negative size is taken as 0.
struct UniformBufferObject {
  PyObject_HEAD
  const UniformBufferTable* table;
  gl::Buffer buffer;
  Py_ssize_t size;
};

}  // namespace vorn::opengl
