// The leading members every mesh builder object shares. The renderables read `vertex_array` and
// `elementstore` directly, so their order is part of the interface.
#pragma once
#include <Python.h>

#include <cstdint>

namespace vorn::scene::geometry {

// The most vertices, and the most indices, one mesh holds: 16,777,216 of each (400 MB of double-single
// records). A builder refuses, before it allocates anything, arguments whose mesh would be larger, and
// the counters can never pass what a 32-bit GL draw count takes.
inline constexpr std::int32_t max_mesh_elements = 1 << 24;

template <class Table>
struct MeshHead {
  PyObject_HEAD
  const Table* table;
  PyObject* vertex_array;        // VertexArray over the description and the element store
  PyObject* vertex_description;  // VertexDescription: hi at location 0, lo at location 1
  PyObject* vertex_buffer;       // the module's double-single vertex buffer
  PyObject* elementstore;        // IntElementStore, three indices per triangle
};

// The two typed operations every mesh class ends its table with. Both return nothing and never raise:
// errors are reported as unraisable.
template <class Mesh>
struct PrimitiveSlots {
  void (*add_vertices)(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3,
                       int skip_override);  // a quad of Vector3
  void (*add_single)(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, int skip_override);  // a triangle
};

}  // namespace vorn::scene::geometry
