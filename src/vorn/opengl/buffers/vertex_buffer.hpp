// Instances and operation tables of vorn.opengl.buffers.vertex_buffer: the GL array buffer base class
// `VertexBuffer` and the position, position-colour and position-normal-texture vertex buffers.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vector>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/runtime/module.hpp"

namespace vorn::opengl {

struct VertexBufferObject;

// Subclasses (also in other modules) copy these two slots first.
struct VertexBufferTable {
  PyObject* (*bind)(VertexBufferObject* self, int skip_override);    // GL_ARRAY_BUFFER <- _gl_id
  PyObject* (*unbind)(VertexBufferObject* self, int skip_override);  // GL_ARRAY_BUFFER <- 0
};

// Construction ignores its arguments (subclasses hand theirs on) and creates the GL buffer.
struct VertexBufferObject {
  PyObject_HEAD
  const VertexBufferTable* table;
  GLuint _gl_id;        // the buffer in use; a restored pickle may replace it with a name it does not own
  gl::Buffer created;   // the buffer this object created; deleted with the object
};

// For a subclass in another module: binds VertexBuffer (instance size and table) and copies its bind and
// unbind into the first two slots of the subclass's `table`. The base class, or null with an exception
// pending.
inline PyTypeObject* inherit_vertex_buffer(VertexBufferTable& table) {
  ImportedClass<VertexBufferTable> base;
  if (import_class_with_table(base, "vorn.opengl.buffers.vertex_buffer", "VertexBuffer",
                              sizeof(VertexBufferObject)) < 0) {
    return nullptr;
  }
  table = *base.table;
  return base.type;
}

// Records of the vertex buffers below: packed 32-bit floats, uploaded as stored.
struct PosVertex {
  glm::vec3 position;
};
struct PosColVertex {
  glm::vec3 position;
  glm::vec4 color;
};
struct PosNorTexVertex {
  glm::vec3 position;
  glm::vec3 normal;
  glm::vec2 texture;
};
static_assert(sizeof(PosVertex) == 12 && sizeof(PosColVertex) == 28 && sizeof(PosNorTexVertex) == 32);

// A vertex buffer of one record type: the records in main memory, uploaded whole by buffer_data.
template <class Record>
struct RecordVertexBufferObject : VertexBufferObject {
  std::vector<Record> vertices;
};
using PosVertexBufferObject = RecordVertexBufferObject<PosVertex>;
using PosColVertexBufferObject = RecordVertexBufferObject<PosColVertex>;
using PosNorTexVertexBufferObject = RecordVertexBufferObject<PosNorTexVertex>;

// Slots 2 to 4 of the record buffers; `add` takes one vector object (read by its x, y, z, w) per field.
struct PosVertexBufferTable : VertexBufferTable {
  PyObject* (*buffer_data)(PosVertexBufferObject* self, int skip_override);
  PyObject* (*add)(PosVertexBufferObject* self, PyObject* position, int skip_override);
  PyObject* (*get_stride_size)(PosVertexBufferObject* self, int skip_override);
};
struct PosColVertexBufferTable : VertexBufferTable {
  PyObject* (*buffer_data)(PosColVertexBufferObject* self, int skip_override);
  PyObject* (*add)(PosColVertexBufferObject* self, PyObject* position, PyObject* color, int skip_override);
  PyObject* (*get_stride_size)(PosColVertexBufferObject* self, int skip_override);
};
struct PosNorTexVertexBufferTable : VertexBufferTable {
  PyObject* (*buffer_data)(PosNorTexVertexBufferObject* self, int skip_override);
  PyObject* (*add)(PosNorTexVertexBufferObject* self, PyObject* position, PyObject* normal, PyObject* texture,
                   int skip_override);
  PyObject* (*get_stride_size)(PosNorTexVertexBufferObject* self, int skip_override);
};

inline const PosVertexBufferTable* table_of(PosVertexBufferObject* self) {
  return static_cast<const PosVertexBufferTable*>(self->table);
}
inline const PosColVertexBufferTable* table_of(PosColVertexBufferObject* self) {
  return static_cast<const PosColVertexBufferTable*>(self->table);
}
inline const PosNorTexVertexBufferTable* table_of(PosNorTexVertexBufferObject* self) {
  return static_cast<const PosNorTexVertexBufferTable*>(self->table);
}

}  // namespace vorn::opengl
