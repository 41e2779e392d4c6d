// vorn.scene.renderable.icosahedron: Icosahedron(subdivisions, color), the subdivided icosahedron of
// IcosahedronGeometry drawn as a translucent solid and then as lines, with a pick identifier. Layout and
// table are the shape renderables' (one slot: draw).
#pragma once
#include "vorn/scene/renderable/shape_renderable.hpp"

namespace vorn::scene::renderable {

using IcosahedronObject = ShapeRenderableObject;
using IcosahedronTable = ShapeRenderableTable;

}  // namespace vorn::scene::renderable
