// What the sphere-based geometries (icosahedron, clipped ball) share: their vertex buffer class of
// double-single positions and the upload of a tessellated mesh into a vertex array. Each geometry module
// builds this file in and readies the buffer class under its own name.
#pragma once
#include <Python.h>

#include <functional>
#include <vector>

#include "tensik/double_single.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/scene/geometry/sphere_tessellation.hpp"

namespace vorn::scene::geometry {

// A vertex buffer of 24-byte double-single positions: attribute 0 is `hi` at byte 0, attribute 1 `lo` at
// byte 12. Host: len() is the vertex count, buffer_data() uploads, get_stride_size() gives 24.
struct SphereVertexBufferObject : opengl::VertexBufferObject {
  std::vector<tensik::double_single3> vertices;
};

// Slots 0 and 1 are VertexBuffer's bind and unbind.
struct SphereVertexBufferTable : opengl::VertexBufferTable {
  PyObject* (*buffer_data)(SphereVertexBufferObject* self, int skip_override);      // 2
  PyObject* (*get_stride_size)(SphereVertexBufferObject* self, int skip_override);  // 3: 24
};

// The four leading members of a sphere geometry, in order.
struct SphereGeometryMembers {
  PyObject*& vertex_array;        // VertexArray over the description, indexed by the element store
  PyObject*& vertex_description;  // VertexDescription: locations 0 (hi) and 1 (lo)
  PyObject*& vertex_buffer;       // the module's vertex buffer class
  PyObject*& elementstore;        // IntElementStore: three indices per triangle
};

// Load steps of a geometry module: imports of the GL classes, and the buffer class as `qualified_name`.
int import_sphere_geometry_classes(Module& m);
int ready_sphere_vertex_buffer(Module& m, const char* qualified_name, const char* short_name);

// Fills the members from a unit-sphere mesh whose vertices `place` maps to positions (double precision,
// kilometres), and uploads vertices and indices. -1 with an exception pending.
int build_sphere_geometry(const SphereMesh& mesh, const std::function<glm::dvec3(const glm::dvec3&)>& place,
                          SphereGeometryMembers members);

}  // namespace vorn::scene::geometry
