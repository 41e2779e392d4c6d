// vorn.scene.renderable.icosahedron: Icosahedron, drawn with the cone shaders.
#include "vorn/scene/renderable/icosahedron.hpp"

#include "vorn/scene/geometry/icosahedron_geometry.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape {

namespace {

namespace geometry = vorn::scene::geometry;

// Icosahedron's only declared parameter, converted as an integer.
const Parameter parameters[] = {{"subdivisions", Conversion::integer}};

// Only IcosahedronGeometry is used; the parts it is built from are bound all the same.
const ClassImport geometry_classes[] = {
    catalogue::icosahedron_vertex_buffer, catalogue::icosahedron_geometry, catalogue::icosahedron_mesh_data,
    catalogue::icosahedron_edge_table, catalogue::icosahedron_triangle, catalogue::icosahedron_edge,
};

}  // namespace

// geometry_index 1 selects icosahedron_geometry from geometry_classes, matching members, which
// take IcosahedronGeometryObject's layout. The shaders and settings are the same as Frustum's.
const ShapeDescription description{
    .module_name = "vorn.scene.renderable.icosahedron",
    .class_name = "Icosahedron",
    .parameters = parameters,
    .vertex_shader = "cone\\cone_vs.glsl",
    .fragment_shader = "cone\\cone_fs.glsl",
    .settings = {.culling = true, .destination_alpha_factor = GL_ZERO, .depth_mask = false, .clamp_depth = true},
    .geometry_classes = geometry_classes,
    .geometry_index = 1,
    .members = GeometryMembers::of<geometry::IcosahedronGeometryObject>(),
    .module_doc = "A ball drawn as a translucent solid with outlines and a pick identifier:\n"
                  "Icosahedron(subdivisions, color), of radius 1 until its placement scales it.",
};

}  // namespace vorn::scene::renderable::shape

// The host import entry; all work happens in load_module.
PyMODINIT_FUNC PyInit_icosahedron() {
  return vorn::scene::renderable::shape::load_module("vorn\\scene\\renderable\\icosahedron.cpp");
}
