// vorn.scene.renderable.clipped_ball: ClippedBall(ecc, radius, depth, color), the ellipsoid of
// ClippedBallGeometry drawn as a translucent solid that writes depth and then as lines, with a pick
// identifier. Layout and table are the shape renderables' (one slot: draw).
#pragma once
#include "vorn/scene/renderable/shape_renderable.hpp"

namespace vorn::scene::renderable {

using ClippedBallObject = ShapeRenderableObject;
using ClippedBallTable = ShapeRenderableTable;

}  // namespace vorn::scene::renderable
