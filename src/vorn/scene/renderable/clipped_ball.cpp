// vorn.scene.renderable.clipped_ball: ClippedBall. Unlike the other shapes it writes depth, keeps the
// target's alpha, leaves depth clamping as a new render state has it and sets its colour before the world
// matrix; its shaders write a logarithmic depth per fragment.
#include "vorn/scene/renderable/clipped_ball.hpp"

#include "vorn/scene/geometry/clipped_ball_geometry.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape {

namespace {

namespace geometry = vorn::scene::geometry;

const Parameter parameters[] = {
    {"ecc", Conversion::real}, {"radius", Conversion::real}, {"depth", Conversion::integer}};

const ClassImport geometry_classes[] = {catalogue::clipped_ball_vertex_buffer, catalogue::clipped_ball_geometry};

}  // namespace

const ShapeDescription description{
    .module_name = "vorn.scene.renderable.clipped_ball",
    .class_name = "ClippedBall",
    .parameters = parameters,
    .vertex_shader = "clipped_ball\\clipped_ball_vs.glsl",
    .fragment_shader = "clipped_ball\\clipped_ball_fs.glsl",
    .settings = {.culling = true, .destination_alpha_factor = GL_ONE, .depth_mask = true, .clamp_depth = false},
    .geometry_classes = geometry_classes,
    .geometry_index = 1,
    .members = GeometryMembers::of<geometry::ClippedBallGeometryObject>(),
    .module_doc = "An ellipsoid of revolution drawn as a solid with outlines and a pick identifier:\n"
                  "ClippedBall(ecc, radius, depth, color), eccentricity, equatorial radius in km and tessellation\n"
                  "depth.",
    .color_first = true,
};

}  // namespace vorn::scene::renderable::shape

PyMODINIT_FUNC PyInit_clipped_ball() {
  return vorn::scene::renderable::shape::load_module("vorn\\scene\\renderable\\clipped_ball.cpp");
}
