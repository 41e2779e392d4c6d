/*
 * Assembles the classes a UI module binds at load into one list and imports it in a single call,
 * storing each type pointer the caller's UiClasses asks for. Both modules bind the same classes,
 * except that only the pane_stack list adds Window, Camera and BackBuffer at its end. The two
 * rectangle classes appear in both lists, but their positions depend on the module. Entries with
 * no address are bound only so that their struct size is checked. An entry carrying an address
 * fills a field of c, many of them under c.quad.
 */
#include "vorn/scene/ui/ui_classes.hpp"

#include <vector>

#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/clear_state.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/opengl/draw_state.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/shader.hpp"
#include "vorn/opengl/glsl/shader_attribute.hpp"
#include "vorn/opengl/glsl/uniform.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/scene/camera.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"
#include "vorn/scene/sprites/bitmap_font.hpp"
#include "vorn/scene/sprites/sprite_atlas.hpp"
#include "vorn/scene/ui/mouse_state.hpp"
#include "vorn/scene/ui/window.hpp"

namespace vorn::scene::ui {

// Returns import_classes' result for the whole list; c's fields are written only by that call,
// none while the list is built.
int import_ui_classes(UiModule module, UiClasses& c) {
  namespace gl = vorn::opengl;
  namespace glsl = vorn::opengl::glsl;
  constexpr const char* vectors = "tensik.vector";
  constexpr const char* render_states = "vorn.opengl.render_state";
  constexpr const char* textures = "vorn.opengl.texture";
  constexpr const char* vertex_arrays = "vorn.opengl.vertex_array";
  constexpr const char* vertex_buffers = "vorn.opengl.buffers.vertex_buffer";
  constexpr const char* uniforms = "vorn.opengl.glsl.uniform";
  constexpr const char* sprites = "vorn.scene.sprites.billboard_pass";
  // Any other module value takes the non-pane_stack order.
  const bool pane_stack = module == UiModule::pane_stack;
  // Defined once and pushed at one of two positions; in both orders it fills c.rectanglef.
  const ClassBinding rectanglef{"tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject), true,
                                &c.rectanglef};
  // Kept by neither module: bound for the size check only.
  const ClassBinding rectanglei{"tensik.rectangle", "Rectanglei", sizeof(tensik::RectangleiObject), true};
  // A vector rather than a fixed array, since the entries and their count depend on the module.
  std::vector<ClassBinding> list;
  // pane_stack starts with Rectanglef, the other module with Rectanglei.
  list.push_back(pane_stack ? rectanglef : rectanglei);
  // The same in both orders; the vectors fill c.quad.vector3f and c.vector4f.
  list.insert(list.end(), {
      {vectors, "Vector2", sizeof(tensik::Vector2Object), true},
      {vectors, "Vector4", sizeof(tensik::Vector4Object), true},
      {vectors, "Vector3", sizeof(tensik::Vector3Object), true},
      {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true},
      {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true},
      {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true},
      {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true},
      {vectors, "Vector3f", sizeof(tensik::Vector3fObject), true, &c.quad.vector3f},
      {vectors, "Vector4f", sizeof(tensik::Vector4fObject), true, &c.vector4f},
  });
  // pane_stack binds Rectanglei right after the vectors, where the other module already bound it
  // first.
  if (pane_stack) list.push_back(rectanglei);
  // Shared by both orders; this block fills c.texture_array_2d, c.vector2f and the quad's
  // blending, depth range, render state, vertex description, attribute, array, program and draw
  // state types.
  list.insert(list.end(), {
      {render_states, "Blending", sizeof(gl::BlendingObject), false, &c.quad.blending},
      {render_states, "ColorMask", sizeof(gl::ColorMaskObject), false},
      {render_states, "DepthRange", sizeof(gl::DepthRangeObject), false, &c.quad.depth_range},
      {render_states, "DepthTest", sizeof(gl::DepthTestObject), false},
      {render_states, "FacetCulling", sizeof(gl::FacetCullingObject), false},
      {render_states, "PrimitiveRestart", sizeof(gl::PrimitiveRestartObject), false},
      {render_states, "ScissorTest", sizeof(gl::ScissorTestObject), false},
      {render_states, "StencilTestFace", sizeof(gl::StencilTestFaceObject), false},
      {render_states, "StencilTest", sizeof(gl::StencilTestObject), false},
      {render_states, "RenderState", sizeof(gl::RenderStateObject), false, &c.quad.render_state},
      {textures, "Texture", sizeof(gl::TextureObject), true},
      {textures, "Texture2D", sizeof(gl::Texture2DObject), true},
      {textures, "TextureArray2D", sizeof(gl::TextureArray2DObject), true, &c.texture_array_2d},
      {textures, "TextureParameter2D", sizeof(gl::TextureParameter2DObject), true},
      {textures, "_TextureParameters2D", sizeof(gl::TextureParameters2DObject), false},
      {textures, "TextureUnits", sizeof(gl::TextureUnitsObject), true},
      {textures, "TextureUnit", sizeof(gl::TextureUnitObject), true},
      {textures, "TextureSampler", sizeof(gl::TextureSamplerObject), true},
      {"vorn.opengl.clear_state", "ClearState", sizeof(gl::ClearStateObject), false},
      {vertex_buffers, "VertexBuffer", sizeof(gl::VertexBufferObject), true},
      {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(gl::ElementStoreObject), true},
      {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(gl::IntElementStoreObject), true},
      {vertex_arrays, "VertexDescription", sizeof(gl::VertexDescriptionObject), true, &c.quad.vertex_description},
      {vertex_arrays, "VertexAttribute", sizeof(gl::VertexAttributeObject), true, &c.quad.vertex_attribute},
      {vertex_arrays, "VertexArray", sizeof(gl::VertexArrayObject), true, &c.quad.vertex_array},
      {"vorn.opengl.glsl.glsl_message", "GlslMessage", sizeof(glsl::GlslMessageObject), false},
      {"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true},
      {vectors, "Vector2f", sizeof(tensik::Vector2fObject), true, &c.vector2f},
      {uniforms, "Uniform", sizeof(glsl::UniformObject), true},
      {uniforms, "FloatUniform", sizeof(glsl::FloatUniformObject), true},
      {uniforms, "IntUniform", sizeof(glsl::IntUniformObject), true},
      {uniforms, "Vec2Uniform", sizeof(glsl::Vec2UniformObject), true},
      {uniforms, "Vec3Uniform", sizeof(glsl::Vec3UniformObject), true},
      {uniforms, "Vec4Uniform", sizeof(glsl::Vec4UniformObject), true},
      {uniforms, "Mat4Uniform", sizeof(glsl::Mat4UniformObject), true},
      {"vorn.opengl.buffers.uniform_buffer", "UniformBuffer", sizeof(gl::UniformBufferObject), true},
      {"vorn.opengl.glsl.uniform_block", "UniformBlock", sizeof(glsl::UniformBlockObject), true},
      {"vorn.opengl.glsl.uniform_block", "UniformBlockMember", sizeof(glsl::UniformBlockMemberObject), true},
      {"vorn.opengl.glsl.shader_attribute", "ShaderAttribute", sizeof(glsl::ShaderAttributeObject), false},
      {"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true, &c.quad.program},
      {"vorn.opengl.draw_state", "DrawState", sizeof(gl::DrawStateObject), false, &c.quad.draw_state},
  });
  // The other module binds Rectanglef here, after DrawState, instead of first.
  if (!pane_stack) list.push_back(rectanglef);
  // Shared again from here; the sprite buffer and billboard pass classes are bound from the
  // billboard pass module and fill c.sprite_buffer and c.billboard_pass, alongside the scene
  // state, context and mouse state.
  list.insert(list.end(), {
      {"vorn.opengl.scene_state", "SceneState", sizeof(gl::SceneStateObject), true, &c.scene_state},
      {"vorn.opengl.context", "Context", sizeof(gl::ContextObject), true, &c.context},
      {vertex_buffers, "PosVertexBuffer", sizeof(gl::PosVertexBufferObject), true, &c.quad.pos_vertex_buffer},
      {vertex_buffers, "PosColVertexBuffer", sizeof(gl::PosColVertexBufferObject), true},
      {vertex_buffers, "PosNorTexVertexBuffer", sizeof(gl::PosNorTexVertexBufferObject), true},
      {"vorn.scene.sprites.sprite_atlas", "Sprite", sizeof(SpriteObject), false},
      {"vorn.scene.sprites.sprite_atlas", "SpriteAtlas", sizeof(SpriteAtlasObject), true},
      {"vorn.scene.sprites.bitmap_font", "Glyph", sizeof(GlyphObject), true},
      {"vorn.scene.sprites.bitmap_font", "GlyphLine", sizeof(GlyphLineObject), true},
      {"vorn.scene.sprites.bitmap_font", "BitmapFont", sizeof(BitmapFontObject), true},
      {sprites, "DynamicSpriteVertexBuffer", sizeof(DynamicSpriteVertexBufferObject), true, &c.sprite_buffer},
      {sprites, "BillboardPass", sizeof(BillboardPassObject), true, &c.billboard_pass},
      {"vorn.scene.ui.mouse_state", "MouseState", sizeof(MouseStateObject), false, &c.mouse_state},
  });
  // Window, Camera and BackBuffer are bound only for pane_stack, so the other module leaves
  // c.window, c.camera and c.back_buffer untouched.
  if (pane_stack) {
    list.insert(list.end(), {
        {"vorn.scene.ui.window", "Window", sizeof(WindowObject), true, &c.window},
        {"vorn.scene.camera", "Camera", sizeof(CameraObject), true, &c.camera},
        {"vorn.opengl.buffers.frame_buffer", "BackBuffer", sizeof(gl::BackBufferObject), true, &c.back_buffer},
    });
  }
  // Binds the whole list in one call and returns that call's result as is.
  return import_classes(list);
}

}  // namespace vorn::scene::ui
