/*
 * Keeps one list of every class and native function that the renderable modules may bind, each
 * with its module path, size or signature text, and resolves a caller's short names against it.
 * bind_classes looks up every wanted name first. It pairs the catalogue's module, size and table
 * flag with the caller's output slots, and only then imports the whole list in the caller's order.
 * bind_functions looks up and imports one name at a time. Lookup is by name alone, so the order of
 * the catalogue tables has no effect on the order of binding.
 */
#include "vorn/scene/renderable/load_catalogue.hpp"

#include <cstring>
#include <vector>

#include "tensik/double_single.hpp"
#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/transform.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/draw_state.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/shader.hpp"
#include "vorn/opengl/glsl/shader_attribute.hpp"
#include "vorn/opengl/glsl/uniform.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"
#include "vorn/scene/geometry/clipped_ball_geometry.hpp"
#include "vorn/scene/geometry/sphere_geometry.hpp"
#include "vorn/scene/renderable/sky_scattering.hpp"

namespace vorn::scene::renderable::catalogue {

namespace {

namespace gl = opengl;
namespace glsl = opengl::glsl;

// One class as the catalogue knows it: its module, the size it is checked against, and whether it
// has a table to fetch.
struct Entry {
  const char* module;
  const char* name;
  Py_ssize_t size;
  // False for classes bound without a table. The flag is copied into the binding unchanged.
  bool has_table;
};

// Module paths shared by several entries below.
constexpr const char* vectors = "tensik.vector";
constexpr const char* pairs = "tensik.double_single";
constexpr const char* render_states = "vorn.opengl.render_state";
constexpr const char* textures = "vorn.opengl.texture";
constexpr const char* uniforms = "vorn.opengl.glsl.uniform";
constexpr const char* vertex_buffers = "vorn.opengl.buffers.vertex_buffer";
constexpr const char* balls = "vorn.scene.geometry.clipped_ball_geometry";

// Short names must be unique across all modules, because find compares names only: a second entry
// with the same name would never be reached. Entries that no module asks for are never bound,
// since only wanted names are imported.
const Entry classes_known[] = {
    {vectors, "Vector2", sizeof(tensik::Vector2Object), true},
    {vectors, "Vector2f", sizeof(tensik::Vector2fObject), true},
    {vectors, "Vector3", sizeof(tensik::Vector3Object), true},
    {vectors, "Vector3f", sizeof(tensik::Vector3fObject), true},
    {vectors, "Vector4", sizeof(tensik::Vector4Object), true},
    {vectors, "Vector4f", sizeof(tensik::Vector4fObject), true},
    {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true},
    {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true},
    {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true},
    {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true},
    {"tensik.transform", "Transform", sizeof(tensik::TransformObject), true},
    {"tensik.rectangle", "Rectanglei", sizeof(tensik::RectangleiObject), true},
    {pairs, "DoubleSingle", sizeof(tensik::DoubleSingleObject), true},
    {pairs, "Vector4ds", sizeof(tensik::Vector4dsObject), false},
    {pairs, "Vector3ds", sizeof(tensik::Vector3dsObject), false},
    {pairs, "Matrix4ds", sizeof(tensik::Matrix4dsObject), false},
    {render_states, "Blending", sizeof(gl::BlendingObject), false},
    {render_states, "ColorMask", sizeof(gl::ColorMaskObject), false},
    {render_states, "DepthRange", sizeof(gl::DepthRangeObject), false},
    {render_states, "DepthTest", sizeof(gl::DepthTestObject), false},
    {render_states, "FacetCulling", sizeof(gl::FacetCullingObject), false},
    {render_states, "PrimitiveRestart", sizeof(gl::PrimitiveRestartObject), false},
    {render_states, "ScissorTest", sizeof(gl::ScissorTestObject), false},
    {render_states, "StencilTestFace", sizeof(gl::StencilTestFaceObject), false},
    {render_states, "StencilTest", sizeof(gl::StencilTestObject), false},
    {render_states, "RenderState", sizeof(gl::RenderStateObject), false},
    {vertex_buffers, "VertexBuffer", sizeof(gl::VertexBufferObject), true},
    {vertex_buffers, "PosVertexBuffer", sizeof(gl::PosVertexBufferObject), true},
    {vertex_buffers, "PosColVertexBuffer", sizeof(gl::PosColVertexBufferObject), true},
    {vertex_buffers, "PosNorTexVertexBuffer", sizeof(gl::PosNorTexVertexBufferObject), true},
    {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(gl::ElementStoreObject), true},
    {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(gl::IntElementStoreObject), true},
    {"vorn.opengl.buffers.uniform_buffer", "UniformBuffer", sizeof(gl::UniformBufferObject), true},
    {"vorn.opengl.vertex_array", "VertexDescription", sizeof(gl::VertexDescriptionObject), true},
    {"vorn.opengl.vertex_array", "VertexAttribute", sizeof(gl::VertexAttributeObject), true},
    {"vorn.opengl.vertex_array", "VertexArray", sizeof(gl::VertexArrayObject), true},
    {"vorn.opengl.glsl.glsl_message", "GlslMessage", sizeof(glsl::GlslMessageObject), false},
    {"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true},
    {uniforms, "Uniform", sizeof(glsl::UniformObject), true},
    {uniforms, "FloatUniform", sizeof(glsl::FloatUniformObject), true},
    {uniforms, "IntUniform", sizeof(glsl::IntUniformObject), true},
    {uniforms, "Vec2Uniform", sizeof(glsl::Vec2UniformObject), true},
    {uniforms, "Vec3Uniform", sizeof(glsl::Vec3UniformObject), true},
    {uniforms, "Vec4Uniform", sizeof(glsl::Vec4UniformObject), true},
    {uniforms, "Mat4Uniform", sizeof(glsl::Mat4UniformObject), true},
    {"vorn.opengl.glsl.uniform_block", "UniformBlock", sizeof(glsl::UniformBlockObject), true},
    {"vorn.opengl.glsl.uniform_block", "UniformBlockMember", sizeof(glsl::UniformBlockMemberObject), true},
    {"vorn.opengl.glsl.shader_attribute", "ShaderAttribute", sizeof(glsl::ShaderAttributeObject), false},
    {"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true},
    {"vorn.opengl.draw_state", "DrawState", sizeof(gl::DrawStateObject), false},
    {textures, "Texture", sizeof(gl::TextureObject), true},
    {textures, "Texture2D", sizeof(gl::Texture2DObject), true},
    {textures, "TextureArray2D", sizeof(gl::TextureArray2DObject), true},
    {textures, "TextureParameter2D", sizeof(gl::TextureParameter2DObject), true},
    {textures, "_TextureParameters2D", sizeof(gl::TextureParameters2DObject), false},
    {textures, "TextureUnits", sizeof(gl::TextureUnitsObject), true},
    {textures, "TextureUnit", sizeof(gl::TextureUnitObject), true},
    {textures, "TextureSampler", sizeof(gl::TextureSamplerObject), true},
    {balls, "ClippedBallVertexBuffer", sizeof(geometry::SphereVertexBufferObject), true},
    {balls, "ClippedBallGeometry", sizeof(geometry::ClippedBallGeometryObject), true},
    {"vorn.scene.renderable.sky_scattering", "SkyScatteringUniformBuffer", sizeof(SkyScatteringUniformBufferObject),
     true},
    {"vorn.scene.renderable.sky_scattering", "SkyScattering", sizeof(SkyScatteringObject), true},
};

// One native function: its module, its name and the exact signature text it is imported with.
struct FunctionEntry {
  const char* module;
  const char* name;
  const char* signature;
};

// Same lookup rule as classes_known: names are matched without their module.
const FunctionEntry functions_known[] = {
    {"vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string", signatures::create_glsl_message_from_string},
    {"vorn.opengl.value_labels", "value_labels", signatures::value_labels},
    {"vorn.opengl.glsl.uniform", "create_uniform_from_type", signatures::create_uniform_from_type},
    {"vorn.opengl.glsl.uniform_block", "create_uniform_block_member", signatures::create_uniform_block_member},
    {pairs, "to_double_single3", signatures::to_double_single3},
    {pairs, "to_matrix4ds", signatures::to_matrix4ds},
};

// Linear strcmp search that returns the first entry whose name matches. For example,
// find(classes_known, "Vector3f") returns the fourth entry. An unknown name sets SystemError and
// returns null, so callers only need to return -1.
template <class E, std::size_t N>
const E* find(const E (&entries)[N], const char* name) {
  for (const E& entry : entries) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  PyErr_Format(PyExc_SystemError, "%s is not in the load catalogue", name);
  return nullptr;
}

}  // namespace

// Resolves every name before importing anything, so an unknown name returns -1 with nothing bound.
// Otherwise the bindings keep the caller's order, which is the order the import runs in.
int bind_classes(std::span<const Wanted> classes) {
  std::vector<ClassBinding> bindings;
  // One binding per wanted name, so the vector never reallocates while it is filled.
  bindings.reserve(classes.size());
  for (const Wanted& wanted : classes) {
    const Entry* entry = find(classes_known, wanted.name);
    if (!entry) return -1;
    // Module, name, size and table flag come from the catalogue. The output slots are the caller's
    // and stay null for a class the caller keeps nothing of.
    bindings.push_back({entry->module, entry->name, entry->size, entry->has_table, wanted.type, wanted.table});
  }
  // Any failure here comes after every name has resolved, so it is an import failure, not an
  // unknown name.
  return import_classes(bindings);
}

// Looks up and imports each function in turn. Functions before a failing name stay imported when
// -1 is returned.
int bind_functions(std::span<const WantedFunction> functions) {
  for (const WantedFunction& wanted : functions) {
    const FunctionEntry* entry = find(functions_known, wanted.name);
    // Receives the address when the caller passed none, so the import has a place to write even
    // for a function bound only for the check. It is dropped at the end of the iteration.
    void* unused = nullptr;
    // An unknown name short-circuits before import_function is called, and find has already set
    // the exception.
    if (!entry || import_function(entry->module, entry->name, wanted.address ? wanted.address : &unused,
                                  entry->signature) < 0) {
      return -1;
    }
  }
  // Reached only when every function was found and imported. An empty span returns 0 at once.
  return 0;
}

}  // namespace vorn::scene::renderable::catalogue
