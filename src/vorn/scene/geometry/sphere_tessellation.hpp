// Unit-sphere meshes by recursive subdivision of a regular polyhedron: every triangle splits into four
// and the new edge midpoints are pushed out onto the sphere. The icosahedron and ellipsoid geometries
// build on it.
//
// Winding: seen from outside, every triangle runs clockwise (its right-hand normal points inwards). The
// renderables of these meshes make clockwise faces their front faces and cull the back faces, so the
// outside is drawn; a shell drawn with counter-clockwise front faces shows its inside.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

namespace vorn::scene::geometry {

// Deepest subdivision the geometries accept: 8 gives 20 * 4^8 (1.3 million) icosahedron triangles;
// each level multiplies memory by four.
inline constexpr int max_subdivisions = 8;

struct Triangle {
  std::uint32_t a, b, c;
};

struct SphereMesh {
  std::vector<glm::dvec3> vertices;  // unit vectors
  std::vector<Triangle> triangles;
};

// Midpoint vertex of each edge, by the edge's two vertex indices in either order.
class EdgeMidpoints {
 public:
  static std::uint64_t key(std::uint32_t a, std::uint32_t b) {
    return a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
  }
  // The index of the midpoint vertex, added to `mesh` on first use.
  std::uint32_t midpoint(SphereMesh& mesh, std::uint32_t a, std::uint32_t b);
  // The midpoint's index, or -1 when the edge has none yet.
  std::int64_t find(std::uint32_t a, std::uint32_t b) const;
  void insert(std::uint32_t a, std::uint32_t b, std::uint32_t index) { table_[key(a, b)] = index; }
  std::size_t size() const { return table_.size(); }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> table_;
};

// The 12 vertices and 20 faces of the regular icosahedron with circumradius 1.
SphereMesh icosahedron();
// The 6 vertices and 8 faces of the regular octahedron: the axis points, poles at +-z.
SphereMesh octahedron();
// Replaces every triangle by four, once; new vertices lie on the unit sphere.
void subdivide(SphereMesh& mesh);
// Turns any triangle that runs counter-clockwise seen from outside.
void wind_clockwise(SphereMesh& mesh);

}  // namespace vorn::scene::geometry
