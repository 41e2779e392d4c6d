// The classes and native functions of the math package and the GL layer as the modules that build on them
// bind them at load, each written once: module, name, instance size (checked exactly) and whether the class
// publishes a table; module, name and signature text for a function. A module lists the entries in its own
// load order and says where it keeps what it uses: `catalogue::vector3f.keep(&vector3f_type, &vector3f_table)`.
#pragma once
#include "tensik/double_single.hpp"
#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/transform.hpp"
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
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn::opengl::catalogue {

namespace detail {
// Dotted names of modules that several entries below come from, so each such name is spelt once;
// modules with a single entry write their name inline instead.
inline constexpr const char* vectors = "tensik.vector";
inline constexpr const char* quaternions = "tensik.quaternion";
inline constexpr const char* matrices = "tensik.matrix";
inline constexpr const char* rectangles = "tensik.rectangle";
// Named pairs but it is the double_single module, the source of both its classes and its two
// functions to_double_single3 and to_matrix4ds.
inline constexpr const char* pairs = "tensik.double_single";
inline constexpr const char* render_states = "vorn.opengl.render_state";
inline constexpr const char* vertex_buffers = "vorn.opengl.buffers.vertex_buffer";
inline constexpr const char* element_stores = "vorn.opengl.buffers.element_store";
inline constexpr const char* vertex_arrays = "vorn.opengl.vertex_array";
// Shared by the uniform classes and by the six uniform functions bound from the same module.
inline constexpr const char* uniforms = "vorn.opengl.glsl.uniform";
inline constexpr const char* uniform_blocks = "vorn.opengl.glsl.uniform_block";
inline constexpr const char* textures = "vorn.opengl.texture";
}  // namespace detail

// tensik
inline constexpr ClassBinding vector2{detail::vectors, "Vector2", sizeof(tensik::Vector2Object), true};
// Being inline constexpr, every file that includes this header shares one definition of each
// entry, fixed at compile time, so the entries need no static initialisation before a module's
// load code can use them.
inline constexpr ClassBinding vector2f{detail::vectors, "Vector2f", sizeof(tensik::Vector2fObject), true};
// Each size is taken from the struct in the header this file includes; the uniform value reader
// also reads vector components at offsetof positions of these same structs, so the exact size
// check ties its field reads to the layout the loaded module really has.
inline constexpr ClassBinding vector3{detail::vectors, "Vector3", sizeof(tensik::Vector3Object), true};
inline constexpr ClassBinding vector3f{detail::vectors, "Vector3f", sizeof(tensik::Vector3fObject), true};
// The six entries from vector2 to vector4f are the ones the uniform value reader binds, in this
// order, pairing each with the field layout at the same index of its table, 0 to 5.
inline constexpr ClassBinding vector4{detail::vectors, "Vector4", sizeof(tensik::Vector4Object), true};
inline constexpr ClassBinding vector4f{detail::vectors, "Vector4f", sizeof(tensik::Vector4fObject), true};
// The quaternion classes have their own module but, like the vectors, are bound with true in the
// last field.
inline constexpr ClassBinding quaternion{detail::quaternions, "Quaternion", sizeof(tensik::QuaternionObject), true};
inline constexpr ClassBinding quaternionf{detail::quaternions, "Quaternionf", sizeof(tensik::QuaternionfObject),
                                          true};
// Matrix4 holds doubles and Matrix4f floats; the uniform reader copies Matrix4f's 16 values as
// they are and narrows each of Matrix4's.
inline constexpr ClassBinding matrix4{detail::matrices, "Matrix4", sizeof(tensik::Matrix4Object), true};
inline constexpr ClassBinding matrix4f{detail::matrices, "Matrix4f", sizeof(tensik::Matrix4fObject), true};
inline constexpr ClassBinding rectanglef{detail::rectangles, "Rectanglef", sizeof(tensik::RectanglefObject), true};
inline constexpr ClassBinding rectanglei{detail::rectangles, "Rectanglei", sizeof(tensik::RectangleiObject), true};
// The only entry from tensik.transform, so its module name is written here rather than in detail.
inline constexpr ClassBinding transform{"tensik.transform", "Transform", sizeof(tensik::TransformObject), true};
inline constexpr ClassBinding double_single{detail::pairs, "DoubleSingle", sizeof(tensik::DoubleSingleObject), true};
// The double-single vector and matrix classes are bound with false, unlike DoubleSingle from the
// same module.
inline constexpr ClassBinding vector3ds{detail::pairs, "Vector3ds", sizeof(tensik::Vector3dsObject), false};
inline constexpr ClassBinding vector4ds{detail::pairs, "Vector4ds", sizeof(tensik::Vector4dsObject), false};
inline constexpr ClassBinding matrix4ds{detail::pairs, "Matrix4ds", sizeof(tensik::Matrix4dsObject), false};

// vorn.opengl.render_state
inline constexpr ClassBinding blending{detail::render_states, "Blending", sizeof(BlendingObject), false};
// Every entry from the render_state module, RenderState included, is bound with false in the last
// field.
inline constexpr ClassBinding color_mask{detail::render_states, "ColorMask", sizeof(ColorMaskObject), false};
inline constexpr ClassBinding depth_range{detail::render_states, "DepthRange", sizeof(DepthRangeObject), false};
inline constexpr ClassBinding depth_test{detail::render_states, "DepthTest", sizeof(DepthTestObject), false};
inline constexpr ClassBinding facet_culling{detail::render_states, "FacetCulling", sizeof(FacetCullingObject), false};
inline constexpr ClassBinding primitive_restart{detail::render_states, "PrimitiveRestart",
                                                sizeof(PrimitiveRestartObject), false};
inline constexpr ClassBinding scissor_test{detail::render_states, "ScissorTest", sizeof(ScissorTestObject), false};
inline constexpr ClassBinding stencil_test_face{detail::render_states, "StencilTestFace",
                                                sizeof(StencilTestFaceObject), false};
inline constexpr ClassBinding stencil_test{detail::render_states, "StencilTest", sizeof(StencilTestObject), false};
inline constexpr ClassBinding render_state{detail::render_states, "RenderState", sizeof(RenderStateObject), false};

// Buffers and vertex arrays
inline constexpr ClassBinding vertex_buffer{detail::vertex_buffers, "VertexBuffer", sizeof(VertexBufferObject),
                                            true};
// Each vertex buffer variant is a class with its own object struct, so each is bound and
// size-checked by its own entry.
inline constexpr ClassBinding pos_vertex_buffer{detail::vertex_buffers, "PosVertexBuffer",
                                                sizeof(PosVertexBufferObject), true};
inline constexpr ClassBinding pos_col_vertex_buffer{detail::vertex_buffers, "PosColVertexBuffer",
                                                    sizeof(PosColVertexBufferObject), true};
inline constexpr ClassBinding pos_nor_tex_vertex_buffer{detail::vertex_buffers, "PosNorTexVertexBuffer",
                                                        sizeof(PosNorTexVertexBufferObject), true};
// Both element store classes come from one module and are bound with true.
inline constexpr ClassBinding element_store{detail::element_stores, "ElementStore", sizeof(ElementStoreObject),
                                            true};
inline constexpr ClassBinding int_element_store{detail::element_stores, "IntElementStore",
                                                sizeof(IntElementStoreObject), true};
// The only entry from the uniform_buffer module, which is why its name is written inline.
inline constexpr ClassBinding uniform_buffer{"vorn.opengl.buffers.uniform_buffer", "UniformBuffer",
                                             sizeof(UniformBufferObject), true};
// BackBuffer is the only class taken from the frame_buffer module.
inline constexpr ClassBinding back_buffer{"vorn.opengl.buffers.frame_buffer", "BackBuffer", sizeof(BackBufferObject),
                                          true};
// The three vertex array classes share detail::vertex_arrays.
inline constexpr ClassBinding vertex_description{detail::vertex_arrays, "VertexDescription",
                                                 sizeof(VertexDescriptionObject), true};
inline constexpr ClassBinding vertex_attribute{detail::vertex_arrays, "VertexAttribute",
                                               sizeof(VertexAttributeObject), true};
inline constexpr ClassBinding vertex_array{detail::vertex_arrays, "VertexArray", sizeof(VertexArrayObject), true};

// vorn.opengl.glsl
inline constexpr ClassBinding glsl_message{"vorn.opengl.glsl.glsl_message", "GlslMessage",
                                           sizeof(glsl::GlslMessageObject), false};
// The GLSL entries each name their own module inline except the uniform and uniform block classes,
// which share detail::uniforms and detail::uniform_blocks.
inline constexpr ClassBinding shader{"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true};
// Uniform and its six typed variants, from float to 4x4 matrix, each have their own size, checked
// separately.
inline constexpr ClassBinding uniform{detail::uniforms, "Uniform", sizeof(glsl::UniformObject), true};
inline constexpr ClassBinding float_uniform{detail::uniforms, "FloatUniform", sizeof(glsl::FloatUniformObject), true};
inline constexpr ClassBinding int_uniform{detail::uniforms, "IntUniform", sizeof(glsl::IntUniformObject), true};
inline constexpr ClassBinding vec2_uniform{detail::uniforms, "Vec2Uniform", sizeof(glsl::Vec2UniformObject), true};
inline constexpr ClassBinding vec3_uniform{detail::uniforms, "Vec3Uniform", sizeof(glsl::Vec3UniformObject), true};
inline constexpr ClassBinding vec4_uniform{detail::uniforms, "Vec4Uniform", sizeof(glsl::Vec4UniformObject), true};
inline constexpr ClassBinding mat4_uniform{detail::uniforms, "Mat4Uniform", sizeof(glsl::Mat4UniformObject), true};
inline constexpr ClassBinding uniform_block{detail::uniform_blocks, "UniformBlock", sizeof(glsl::UniformBlockObject),
                                            true};
// From the same module as the create_uniform_block_member function further down.
inline constexpr ClassBinding uniform_block_member{detail::uniform_blocks, "UniformBlockMember",
                                                   sizeof(glsl::UniformBlockMemberObject), true};
// Bound with false, like glsl_message, unlike the other GLSL classes.
inline constexpr ClassBinding shader_attribute{"vorn.opengl.glsl.shader_attribute", "ShaderAttribute",
                                               sizeof(glsl::ShaderAttributeObject), false};
// Program is the last GLSL class entry; its module is written inline.
inline constexpr ClassBinding program{"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true};

// Textures
inline constexpr ClassBinding texture{detail::textures, "Texture", sizeof(TextureObject), true};
// The texture classes share detail::textures, which names no other entry.
inline constexpr ClassBinding texture_2d{detail::textures, "Texture2D", sizeof(Texture2DObject), true};
inline constexpr ClassBinding texture_array_2d{detail::textures, "TextureArray2D", sizeof(TextureArray2DObject),
                                               true};
inline constexpr ClassBinding texture_parameter_2d{detail::textures, "TextureParameter2D",
                                                   sizeof(TextureParameter2DObject), true};
// The class name begins with an underscore and is used exactly as spelt; it is the only texture
// entry bound with false.
inline constexpr ClassBinding texture_parameters_2d{detail::textures, "_TextureParameters2D",
                                                    sizeof(TextureParameters2DObject), false};
// TextureUnits, TextureUnit and TextureSampler are each checked against their own struct size.
inline constexpr ClassBinding texture_units{detail::textures, "TextureUnits", sizeof(TextureUnitsObject), true};
inline constexpr ClassBinding texture_unit{detail::textures, "TextureUnit", sizeof(TextureUnitObject), true};
inline constexpr ClassBinding texture_sampler{detail::textures, "TextureSampler", sizeof(TextureSamplerObject), true};

// Drawing state
inline constexpr ClassBinding draw_state{"vorn.opengl.draw_state", "DrawState", sizeof(DrawStateObject), false};
// ClearState is bound with false, as DrawState is, while SceneState and Context are bound with
// true.
inline constexpr ClassBinding clear_state{"vorn.opengl.clear_state", "ClearState", sizeof(ClearStateObject), false};
inline constexpr ClassBinding scene_state{"vorn.opengl.scene_state", "SceneState", sizeof(SceneStateObject), true};
// Referred to as catalogue::context, so it does not clash with other uses of the name context.
inline constexpr ClassBinding context{"vorn.opengl.context", "Context", sizeof(ContextObject), true};

// Native functions
inline constexpr FunctionBinding create_glsl_message_from_string{
    "vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string", signatures::create_glsl_message_from_string};
// Each function entry takes its signature text from the signatures namespace under the same
// identifier as the entry itself.
inline constexpr FunctionBinding shader_source{"vorn.opengl.glsl.shader", "shader_source", signatures::shader_source};
// value_labels comes from vorn.opengl.value_labels, a module with no class entry in this header.
inline constexpr FunctionBinding value_labels{"vorn.opengl.value_labels", "value_labels", signatures::value_labels};
// The five uniform functions that follow all come from detail::uniforms, the module of the uniform
// classes.
inline constexpr FunctionBinding create_uniform_from_type{detail::uniforms, "create_uniform_from_type",
                                                          signatures::create_uniform_from_type};
inline constexpr FunctionBinding track_uniform_writes{detail::uniforms, "track_uniform_writes",
                                                      signatures::track_uniform_writes};
inline constexpr FunctionBinding untrack_uniform_writes{detail::uniforms, "untrack_uniform_writes",
                                                        signatures::untrack_uniform_writes};
// Listed with the other uniform functions; its signature text is
// signatures::restore_uniform_values.
inline constexpr FunctionBinding restore_uniform_values{detail::uniforms, "restore_uniform_values",
                                                        signatures::restore_uniform_values};
inline constexpr FunctionBinding carry_uniform_values{detail::uniforms, "carry_uniform_values",
                                                      signatures::carry_uniform_values};
// Last of the uniform functions from detail::uniforms.
inline constexpr FunctionBinding refresh_uniform_values{detail::uniforms, "refresh_uniform_values",
                                                        signatures::refresh_uniform_values};
// Comes from detail::uniform_blocks, the module of UniformBlock and UniformBlockMember.
inline constexpr FunctionBinding create_uniform_block_member{detail::uniform_blocks, "create_uniform_block_member",
                                                             signatures::create_uniform_block_member};
// The double_single module's two functions, bound alongside its classes through the same
// detail::pairs name.
inline constexpr FunctionBinding to_double_single3{detail::pairs, "to_double_single3", signatures::to_double_single3};
inline constexpr FunctionBinding to_matrix4ds{detail::pairs, "to_matrix4ds", signatures::to_matrix4ds};

}  // namespace vorn::opengl::catalogue
