// vorn.scene.geometry.clipped_ball_geometry: ClippedBallGeometry(ecc, radius, depth), the mesh of an
// ellipsoid of revolution about the z axis (equatorial radius `radius` km, polar radius
// radius * sqrt(1 - ecc^2)): an octahedron subdivided `depth` times (0 to 8; 8 * 4^depth triangles), its
// vertices on the ellipsoid along their directions from the centre. Triangles run clockwise seen from
// outside. ClippedBallVertexBuffer holds its double-single positions (see sphere_geometry.hpp).
#pragma once
#include <Python.h>

#include <cstdint>

namespace vorn::scene::geometry {

struct ClippedBallGeometryObject;

struct ClippedBallGeometryTable {
  // Builds the mesh from ecc, radius and depth into new buffers, a new store and a new vertex array.
  PyObject* (*build)(ClippedBallGeometryObject* self, int skip_override);  // slot 0
};

struct ClippedBallGeometryObject {
  PyObject_HEAD
  const ClippedBallGeometryTable* table;
  PyObject* vertex_array;        // VertexArray
  PyObject* vertex_description;  // VertexDescription
  PyObject* vertex_buffer;       // ClippedBallVertexBuffer
  PyObject* elementstore;        // IntElementStore
  double ecc;                    // in [0, 1)
  double radius;                 // finite, > 0
  std::int32_t depth;            // 0 to 8
};

}  // namespace vorn::scene::geometry
