// vorn.scene.geometry.sensor_volume_mesh: the mesh of an azimuth/elevation/range sensor volume and its
// vertex buffer. The sensor-volume renderable binds both classes and reads the mesh's members.
#pragma once
#include <Python.h>

#include <cstdint>

#include "vorn/scene/geometry/double_single_buffer.hpp"
#include "vorn/scene/geometry/mesh_object.hpp"

namespace vorn::scene::geometry {

using ConeVertex = DoubleSingleVertex;
using ConeVertexBufferObject = DoubleSingleBufferObject;
using ConeVertexBufferTable = DoubleSingleBufferTable;

struct SensorVolumeMeshObject;

// Every operation returns nothing and never raises: errors are reported as unraisable.
struct FaceBuilderSlots {
  void (*build_x_faces)(SensorVolumeMeshObject* self, int skip_override);       // 0: elevation surfaces
  void (*build_y_faces)(SensorVolumeMeshObject* self, int skip_override);       // 1: azimuth walls
  void (*build_z_faces)(SensorVolumeMeshObject* self, int skip_override);       // 2: range caps
  void (*build_x_flat_faces)(SensorVolumeMeshObject* self, int skip_override);  // 3
  void (*build_y_flat_faces)(SensorVolumeMeshObject* self, int skip_override);  // 4
  void (*build_z_flat_faces)(SensorVolumeMeshObject* self, int skip_override);  // 5
};
// Slots 0 to 5 the face builders, 6 add_vertices, 7 add_single.
struct SensorVolumeMeshTable : FaceBuilderSlots, PrimitiveSlots<SensorVolumeMeshObject> {};
static_assert(sizeof(SensorVolumeMeshTable) == 8 * sizeof(void*));

struct SensorVolumeMeshObject : MeshHead<SensorVolumeMeshTable> {
  double az_min, az_max, el_min, el_max;  // radians
  double near_range, far_range;
  std::int32_t az_precision, el_precision;
  std::int32_t vertex_count;  // vertices appended so far: the index of the next one
  std::int32_t index_count;
  std::int32_t is_rounded;    // 1: rounded surfaces, 0: flat
};

}  // namespace vorn::scene::geometry
