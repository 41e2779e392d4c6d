// The vertex buffer of the mesh modules: 24-byte double-single position records (hi at byte 0, lo at
// byte 12) in main memory, uploaded whole to a GL array buffer. Each mesh module has its own class of
// this one design (ConeVertexBuffer, FrustumVertexBuffer, BoxVertexBuffer).
#pragma once
#include <Python.h>

#include <vector>

#include "tensik/double_single.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"

namespace vorn::scene::geometry {

struct DoubleSingleVertex {
  tensik::double_single3 _position;
};
static_assert(sizeof(DoubleSingleVertex) == 24);

struct DoubleSingleBufferObject : opengl::VertexBufferObject {
  std::vector<DoubleSingleVertex> _vertices;
  // Buffer views of `_vertices` handed out by `raw` and not yet released; while there are any, the
  // storage must not move.
  Py_ssize_t raw_exports;
};

// Slots 0 and 1 are the base's bind and unbind.
struct DoubleSingleBufferTable : opengl::VertexBufferTable {
  PyObject* (*buffer_data)(DoubleSingleBufferObject* self, int skip_override);                // 2
  PyObject* (*add)(DoubleSingleBufferObject* self, PyObject* position, int skip_override);    // 3: a Vector3
  PyObject* (*get_stride_size)(DoubleSingleBufferObject* self, int skip_override);            // 4
};

inline const DoubleSingleBufferTable* table_of(DoubleSingleBufferObject* self) {
  return static_cast<const DoubleSingleBufferTable*>(self->table);
}

}  // namespace vorn::scene::geometry
