// The six quads over eight corners shared by the view pyramid and the box: corner order NLB, FLB, NRB,
// FRB, NLT, FLT, NRT, FRT (near/far, left/right, bottom/top).
#pragma once
#include <array>

#include "vorn/scene/geometry/mesh_frame.hpp"
#include "vorn/scene/geometry/point3.hpp"

namespace vorn::scene::geometry {

// The near rectangle at z = near_z; the far one scaled by `scale` in x and y, at z = far_z.
inline std::array<Point3, 8> box_corners(double left, double right, double bottom, double top, double near_z,
                                         double far_z, double scale) {
  return {{{left, bottom, near_z},
           {scale * left, scale * bottom, far_z},
           {right, bottom, near_z},
           {scale * right, scale * bottom, far_z},
           {left, top, near_z},
           {scale * left, scale * top, far_z},
           {right, top, near_z},
           {scale * right, scale * top, far_z}}};
}

// Bottom, top, left, right, near, far; each as (v0, v1, v2, v3) of add_vertices.
inline constexpr int box_quads[6][4] = {{0, 1, 2, 3}, {4, 6, 5, 7}, {0, 4, 1, 5},
                                        {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 5, 3, 7}};

// Makes the corners as Vector3 objects, then appends the six quads through the mesh's add_vertices
// slot. -1 with an exception pending when a corner could not be made.
template <class Mesh>
int add_box(Mesh* self, const std::array<Point3, 8>& points) {
  Corners corners(reinterpret_cast<PyObject*>(self));
  if (!corners.set(points)) return -1;
  for (const auto& q : box_quads) self->table->add_vertices(self, corners[q[0]], corners[q[1]], corners[q[2]], corners[q[3]], 0);
  return 0;
}

}  // namespace vorn::scene::geometry
