// The scene classes that other modules bind at load, each written once, beside the math package's and the GL
// layer's (vorn/opengl/load_catalogue.hpp), which `catalogue::` reaches from here too.
#pragma once
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/scene/camera.hpp"
#include "vorn/scene/geometry/clipped_ball_geometry.hpp"
#include "vorn/scene/geometry/icosahedron_geometry.hpp"
#include "vorn/scene/geometry/sensor_volume_mesh.hpp"
#include "vorn/scene/geometry/sphere_geometry.hpp"
#include "vorn/scene/geometry/view_pyramid_mesh.hpp"
#include "vorn/scene/renderable/sky_scattering.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"
#include "vorn/scene/sprites/bitmap_font.hpp"
#include "vorn/scene/sprites/sprite_atlas.hpp"
#include "vorn/scene/ui/mouse_state.hpp"
#include "vorn/scene/ui/window.hpp"

namespace vorn::scene::catalogue {

using namespace opengl::catalogue;

namespace detail {
// Module paths shared by every binding of a class defined in that module; each ClassBinding lists
// the module path, the class name, the C++ object size and a flag.
inline constexpr const char* clipped_balls = "vorn.scene.geometry.clipped_ball_geometry";
inline constexpr const char* icosahedra = "vorn.scene.geometry.icosahedron_geometry";
// The module whose ViewPyramidMesh and FrustumVertexBuffer classes view_pyramid_mesh.cpp readies.
inline constexpr const char* view_pyramids = "vorn.scene.geometry.view_pyramid_mesh";
// SensorVolumeMesh and ConeVertexBuffer come from this module.
inline constexpr const char* sensor_volumes = "vorn.scene.geometry.sensor_volume_mesh";
inline constexpr const char* scattering = "vorn.scene.renderable.sky_scattering";
inline constexpr const char* atlases = "vorn.scene.sprites.sprite_atlas";
inline constexpr const char* fonts = "vorn.scene.sprites.bitmap_font";
inline constexpr const char* billboards = "vorn.scene.sprites.billboard_pass";
}  // namespace detail

// Each size is taken from the struct in the included header, so a change to that struct's layout
// changes the binding with it.
inline constexpr ClassBinding camera{"vorn.scene.camera", "Camera", sizeof(CameraObject), true};

// Geometry
inline constexpr ClassBinding clipped_ball_vertex_buffer{detail::clipped_balls, "ClippedBallVertexBuffer",
                                                         sizeof(geometry::SphereVertexBufferObject), true};
// Both sphere geometries' vertex buffers have the SphereVertexBufferObject layout, because each
// module readies the shared buffer class under its own name.
inline constexpr ClassBinding clipped_ball_geometry{detail::clipped_balls, "ClippedBallGeometry",
                                                    sizeof(geometry::ClippedBallGeometryObject), true};
inline constexpr ClassBinding icosahedron_vertex_buffer{detail::icosahedra, "IcosahedronVertexBuffer",
                                                        sizeof(geometry::SphereVertexBufferObject), true};
// Its flag is false, like Sprite's and MouseState's; every other binding here has true.
inline constexpr ClassBinding icosahedron_geometry{detail::icosahedra, "IcosahedronGeometry",
                                                   sizeof(geometry::IcosahedronGeometryObject), false};
// The icosahedron module also exposes its mesh data, edge table, triangle and edge classes.
inline constexpr ClassBinding icosahedron_mesh_data{detail::icosahedra, "IcosahedronMeshData",
                                                    sizeof(geometry::IcosahedronMeshDataObject), true};
inline constexpr ClassBinding icosahedron_edge_table{detail::icosahedra, "IcosahedronEdgeTable",
                                                     sizeof(geometry::IcosahedronEdgeTableObject), true};
inline constexpr ClassBinding icosahedron_triangle{detail::icosahedra, "IcosahedronTriangle",
                                                   sizeof(geometry::IcosahedronTriangleObject), true};
inline constexpr ClassBinding icosahedron_edge{detail::icosahedra, "IcosahedronEdge",
                                               sizeof(geometry::IcosahedronEdgeObject), true};
// FrustumVertexBufferObject is an alias of DoubleSingleBufferObject, as is ConeVertexBufferObject
// below, so both bindings carry the same size.
inline constexpr ClassBinding frustum_vertex_buffer{detail::view_pyramids, "FrustumVertexBuffer",
                                                    sizeof(geometry::FrustumVertexBufferObject), true};
// Sized by ViewPyramidMeshObject: the mesh head, six plane doubles and two counts.
inline constexpr ClassBinding view_pyramid_mesh{detail::view_pyramids, "ViewPyramidMesh",
                                                sizeof(geometry::ViewPyramidMeshObject), true};
inline constexpr ClassBinding cone_vertex_buffer{detail::sensor_volumes, "ConeVertexBuffer",
                                                 sizeof(geometry::ConeVertexBufferObject), true};
// Sized by SensorVolumeMeshObject, with its angles, ranges, precisions, counts and rounding flag.
inline constexpr ClassBinding sensor_volume_mesh{detail::sensor_volumes, "SensorVolumeMesh",
                                                 sizeof(geometry::SensorVolumeMeshObject), true};

// Renderables
inline constexpr ClassBinding sky_scattering_uniform_buffer{detail::scattering, "SkyScatteringUniformBuffer",
                                                            sizeof(renderable::SkyScatteringUniformBufferObject), true};
// The sky scattering class and its uniform buffer come from one module.
inline constexpr ClassBinding sky_scattering{detail::scattering, "SkyScattering",
                                             sizeof(renderable::SkyScatteringObject), true};

// Sprites and text
inline constexpr ClassBinding sprite{detail::atlases, "Sprite", sizeof(SpriteObject), false};
inline constexpr ClassBinding sprite_atlas{detail::atlases, "SpriteAtlas", sizeof(SpriteAtlasObject), true};
// Glyph, GlyphLine and BitmapFont are all bound from the bitmap_font module.
inline constexpr ClassBinding glyph{detail::fonts, "Glyph", sizeof(GlyphObject), true};
inline constexpr ClassBinding glyph_line{detail::fonts, "GlyphLine", sizeof(GlyphLineObject), true};
inline constexpr ClassBinding bitmap_font{detail::fonts, "BitmapFont", sizeof(BitmapFontObject), true};
// The billboard pass and its dynamic sprite vertex buffer share one module.
inline constexpr ClassBinding dynamic_sprite_vertex_buffer{detail::billboards, "DynamicSpriteVertexBuffer",
                                                           sizeof(DynamicSpriteVertexBufferObject), true};
inline constexpr ClassBinding billboard_pass{detail::billboards, "BillboardPass", sizeof(BillboardPassObject), true};

// Windows
inline constexpr ClassBinding mouse_state{"vorn.scene.ui.mouse_state", "MouseState", sizeof(MouseStateObject), false};
// Window and MouseState come from two separate modules under vorn.scene.ui.
inline constexpr ClassBinding window{"vorn.scene.ui.window", "Window", sizeof(WindowObject), true};

}  // namespace vorn::scene::catalogue
