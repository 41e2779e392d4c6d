// vorn.scene.geometry.view_pyramid_mesh: the truncated view pyramid between a near and a far rectangle,
// and its vertex buffer. The frustum renderable binds both classes and reads the mesh's members.
#pragma once
#include <Python.h>

#include <cstdint>

#include "vorn/scene/geometry/double_single_buffer.hpp"
#include "vorn/scene/geometry/mesh_object.hpp"

namespace vorn::scene::geometry {

using FrustumVertex = DoubleSingleVertex;
using FrustumVertexBufferObject = DoubleSingleBufferObject;
using FrustumVertexBufferTable = DoubleSingleBufferTable;

struct ViewPyramidMeshObject;
// Slot 0 add_vertices, slot 1 add_single.
using ViewPyramidMeshTable = PrimitiveSlots<ViewPyramidMeshObject>;

struct ViewPyramidMeshObject : MeshHead<ViewPyramidMeshTable> {
  double left, right, bottom, top, near, far;  // the near rectangle at z = near; far / near scales it
  std::int32_t vertex_count;
  std::int32_t index_count;
};

}  // namespace vorn::scene::geometry
