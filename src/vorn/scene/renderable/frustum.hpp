// vorn.scene.renderable.frustum: Frustum(left, right, bottom, top, near, far, color), the view pyramid of
// ViewPyramidMesh drawn as a translucent solid and then as lines, with a pick identifier; and the static
// constructor Frustum.create_from_fov_aspect. Layout and table are the shape renderables' (one slot:
// draw).
#pragma once
#include "vorn/scene/renderable/shape_renderable.hpp"

namespace vorn::scene::renderable {

using FrustumObject = ShapeRenderableObject;
using FrustumTable = ShapeRenderableTable;

}  // namespace vorn::scene::renderable
