// A point of a mesh in double precision, before it becomes a Vector3.
#pragma once

namespace vorn::scene::geometry {

struct Point3 {
  double x, y, z;
};

}  // namespace vorn::scene::geometry
