// Instances and operation tables of vorn.opengl.vertex_array: vertex attributes, the description that
// lists them, and the vertex-array object that records them with an optional index buffer.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <cstdint>

#include "vorn/opengl/gl_name.hpp"

namespace vorn::opengl {

struct VertexAttributeObject;
struct VertexDescriptionObject;
struct VertexArrayObject;

// VertexAttribute(buffer, location, components, gl_type, normalized, offset): `buffer` is a VertexBuffer;
// the stride is its get_stride_size() when it has one, else 0 (tightly packed).
struct VertexAttributeTable {
  // Records the attribute in the bound vertex array (binds the buffer to GL_ARRAY_BUFFER on the way).
  PyObject* (*apply)(VertexAttributeObject* self, int skip_override);
};
struct VertexAttributeObject {
  PyObject_HEAD
  const VertexAttributeTable* table;
  PyObject* buffer;
  GLuint location;
  std::int32_t components;
  GLenum gl_type;
  GLboolean normalized;
  std::int32_t offset;
  std::int32_t stride;
};

// VertexDescription(): the attributes, in the order added.
struct VertexDescriptionTable {
  PyObject* (*add_attribute)(VertexDescriptionObject* self, PyObject* attribute, int skip_override);
};
struct VertexDescriptionObject {
  PyObject_HEAD
  const VertexDescriptionTable* table;
  PyObject* attributes;  // list of VertexAttribute
};

// VertexArray(vertex_description, element_store): element_store is None (draws count vertices) or any
// object with an integer `gl_id`, the GL element-array buffer. Construction leaves no vertex array bound.
struct VertexArrayTable {
  PyObject* (*bind)(VertexArrayObject* self, int skip_override);
  PyObject* (*unbind)(VertexArrayObject* self, int skip_override);  // no vertex array bound afterwards
};
struct VertexArrayObject {
  PyObject_HEAD
  const VertexArrayTable* table;
  PyObject* vertex_description;
  PyObject* element_store;    // None when not indexed
  gl::VertexArray vertex_array;
  GLuint element_buffer;      // 0 when not indexed
};

}  // namespace vorn::opengl
