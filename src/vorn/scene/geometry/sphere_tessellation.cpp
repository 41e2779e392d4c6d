/*
 * Builds unit-sphere meshes. icosahedron and octahedron give normalised seed vertices with
 * clockwise faces. subdivide splits each triangle into four through an EdgeMidpoints table, so the
 * two triangles beside an edge share one new vertex. wind_clockwise turns faces by an
 * outward-normal test.
 */
#include "vorn/scene/geometry/sphere_tessellation.hpp"

#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

namespace vorn::scene::geometry {

std::uint32_t EdgeMidpoints::midpoint(SphereMesh& mesh, std::uint32_t a, std::uint32_t b) {
  // A new edge gets a placeholder 0, replaced at once by the index the pushed vertex will take,
  // e.g. 12 for the first midpoint of the 12-vertex icosahedron; a repeated edge, in either order,
  // returns the stored index.
  auto [place, inserted] = table_.try_emplace(key(a, b), 0);
  if (inserted) {
    place->second = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(glm::normalize(mesh.vertices[a] + mesh.vertices[b]));
  }
  return place->second;
}

std::int64_t EdgeMidpoints::find(std::uint32_t a, std::uint32_t b) const {
  auto place = table_.find(key(a, b));
  return place == table_.end() ? -1 : std::int64_t{place->second};
}

SphereMesh icosahedron() {
  // The golden ratio, about 1.618; the corners sit on three orthogonal golden rectangles until
  // they are normalised below.
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  SphereMesh mesh;
  const glm::dvec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const auto& corner : corners) mesh.vertices.push_back(glm::normalize(corner));
  mesh.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                    {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  wind_clockwise(mesh);
  return mesh;
}

SphereMesh octahedron() {
  SphereMesh mesh;
  mesh.vertices = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::uint32_t k = 0; k < 4; ++k) {
    // Each quarter around the equator gives one face to each pole: k = 3 gives {3, 0, 4} and {3,
    // 0, 5}, and wind_clockwise fixes their direction afterwards.
    mesh.triangles.push_back({k, (k + 1) % 4, 4});
    mesh.triangles.push_back({k, (k + 1) % 4, 5});
  }
  wind_clockwise(mesh);
  return mesh;
}

void subdivide(SphereMesh& mesh) {
  EdgeMidpoints midpoints;
  std::vector<Triangle> split;
  split.reserve(mesh.triangles.size() * 4);
  // Each edge is shared by two triangles, so about triangles * 3 / 2 new vertices appear: 20
  // triangles add 30, giving 42.
  mesh.vertices.reserve(mesh.vertices.size() + mesh.triangles.size() * 3 / 2);
  // The four children keep their parent's winding.
  for (const auto [a, b, c] : mesh.triangles) {
    const std::uint32_t ab = midpoints.midpoint(mesh, a, b);
    const std::uint32_t bc = midpoints.midpoint(mesh, b, c);
    const std::uint32_t ca = midpoints.midpoint(mesh, c, a);
    split.push_back({a, ab, ca});
    split.push_back({ab, b, bc});
    split.push_back({ca, bc, c});
    split.push_back({ab, bc, ca});
  }
  mesh.triangles = std::move(split);
}

void wind_clockwise(SphereMesh& mesh) {
  for (auto& triangle : mesh.triangles) {
    const glm::dvec3& a = mesh.vertices[triangle.a];
    const glm::dvec3& b = mesh.vertices[triangle.b];
    const glm::dvec3& c = mesh.vertices[triangle.c];
    // The right-hand normal points outwards when it agrees with the centroid direction a + b + c;
    // such a triangle runs counter-clockwise seen from outside, so swapping b and c reverses it.
    if (glm::dot(glm::cross(b - a, c - a), a + b + c) > 0.0) std::swap(triangle.b, triangle.c);
  }
}

}  // namespace vorn::scene::geometry
