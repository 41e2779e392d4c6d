// vorn.scene.geometry.cuboid_mesh: a box centred at the origin, and its vertex buffer.
#pragma once
#include <Python.h>

#include <cstdint>

#include "vorn/scene/geometry/double_single_buffer.hpp"
#include "vorn/scene/geometry/mesh_object.hpp"

namespace vorn::scene::geometry {

using BoxVertex = DoubleSingleVertex;
using BoxVertexBufferObject = DoubleSingleBufferObject;
using BoxVertexBufferTable = DoubleSingleBufferTable;

struct CuboidMeshObject;
// Slot 0 add_vertices, slot 1 add_single.
using CuboidMeshTable = PrimitiveSlots<CuboidMeshObject>;

struct CuboidMeshObject : MeshHead<CuboidMeshTable> {
  double size_x, size_y, size_z;  // full edge lengths
  std::int32_t vertex_count;
  std::int32_t index_count;
};

}  // namespace vorn::scene::geometry
