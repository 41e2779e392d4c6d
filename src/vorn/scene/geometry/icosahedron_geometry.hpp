// vorn.scene.geometry.icosahedron_geometry: IcosahedronGeometry(subdivisions), the mesh of a unit sphere
// (radius 1 km) from the regular icosahedron subdivided `subdivisions` times (0 to 8; 20 * 4^n triangles),
// triangles clockwise seen from outside; and the classes it is built from: IcosahedronMeshData (vertices
// and triangles), IcosahedronEdgeTable (edge -> midpoint vertex), IcosahedronTriangle, IcosahedronEdge
// and IcosahedronVertexBuffer (double-single positions, see sphere_geometry.hpp).
#pragma once
#include <Python.h>

#include <cstdint>

#include "vorn/runtime/module.hpp"
#include "vorn/scene/geometry/sphere_tessellation.hpp"

namespace vorn::scene::geometry {

struct IcosahedronTriangleObject;
struct IcosahedronEdgeObject;
struct IcosahedronEdgeTableObject;
struct IcosahedronMeshDataObject;

// IcosahedronEdge(a, b): an undirected edge between two vertex indices, kept as first < second (or
// equal).
struct IcosahedronEdgeTable {
  bool (*contains)(IcosahedronEdgeObject* self, std::uint32_t vertex, int skip_override);  // 0, never raises
};
struct IcosahedronEdgeObject {
  PyObject_HEAD
  const IcosahedronEdgeTable* table;
  std::uint32_t first;
  std::uint32_t second;
};

// IcosahedronTriangle(a, b, c): three vertex indices in winding order.
struct IcosahedronTriangleTable {
  // Side 0 is a-b, 1 is b-c, 2 is c-a, as a new IcosahedronEdge; IndexError for another side.
  PyObject* (*edge)(IcosahedronTriangleObject* self, std::int32_t side, int skip_override);  // 0
};
struct IcosahedronTriangleObject {
  PyObject_HEAD
  const IcosahedronTriangleTable* table;
  std::uint32_t a, b, c;
};

// IcosahedronEdgeTable(): the midpoint vertex of each split edge. len() is the number of edges.
struct IcosahedronEdgeTableTable {
  std::int32_t (*find)(IcosahedronEdgeTableObject* self, IcosahedronEdgeObject* edge, int skip_override);  // 0: -1 if none
  PyObject* (*insert)(IcosahedronEdgeTableObject* self, IcosahedronEdgeObject* edge, std::uint32_t midpoint,
                      int skip_override);  // 1
};
struct IcosahedronEdgeTableObject {
  PyObject_HEAD
  const IcosahedronEdgeTableTable* table;
  EdgeMidpoints midpoints;
};

// IcosahedronMeshData(): the unit icosahedron; each subdivide() splits every triangle into four.
struct IcosahedronMeshDataTable {
  PyObject* (*subdivide)(IcosahedronMeshDataObject* self, int skip_override);                  // 0
  PyObject* (*triangle)(IcosahedronMeshDataObject* self, std::int32_t index, int skip_override);  // 1
  PyObject* (*vertex)(IcosahedronMeshDataObject* self, std::int32_t index, int skip_override);    // 2: (x, y, z)
};
struct IcosahedronMeshDataObject {
  PyObject_HEAD
  const IcosahedronMeshDataTable* table;
  SphereMesh mesh;
  std::int32_t subdivisions;  // splits so far, at most max_subdivisions
};

// IcosahedronGeometry(subdivisions). No typed operations, so no table pointer.
struct IcosahedronGeometryObject {
  PyObject_HEAD
  PyObject* vertex_array;        // VertexArray
  PyObject* vertex_description;  // VertexDescription
  PyObject* vertex_buffer;       // IcosahedronVertexBuffer
  PyObject* elementstore;        // IntElementStore
  PyObject* mesh_data;           // IcosahedronMeshData
  std::int32_t subdivisions;
};

// The part classes, made ready by icosahedron_parts.cpp; -1 with an exception pending.
int ready_icosahedron_parts(Module& m);
PyTypeObject* icosahedron_mesh_data_type();

}  // namespace vorn::scene::geometry
