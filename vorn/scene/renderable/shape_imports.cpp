/*
 * Binds the classes, the variable and the native functions that the shape module uses, and
 * publishes the kept types and tables as globals. import_classes binds the family one class at a
 * time so that it can move Transform next to DrawState when the module description asks for it. It
 * then binds the description's geometry classes and reads two descriptors from the Uniform and
 * UniformBlock types it has just bound. import_functions binds all six functions in order and
 * keeps only the last one's address.
 */
#include "vorn/scene/renderable/shape_imports.hpp"

#include <iterator>

#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/transform.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/opengl/draw_state.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/shader.hpp"
#include "vorn/opengl/glsl/shader_attribute.hpp"
#include "vorn/opengl/glsl/uniform.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/names.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape::imports {

// Written by import_classes through the pointers stored in family.
PyTypeObject* program = nullptr;
PyTypeObject* render_state = nullptr;
PyTypeObject* draw_state = nullptr;
ImportedClass<opengl::VertexArrayTable> vertex_array;
PyTypeObject* vector4f = nullptr;
PyTypeObject* transform = nullptr;
PyTypeObject* matrix4ds = nullptr;
// Receives the type of the description's geometry class at geometry_index.
PyTypeObject* geometry = nullptr;
PyTypeObject* matrix4 = nullptr;
ImportedClass<tensik::Matrix4fTable> matrix4f;
PyTypeObject* uniform = nullptr;
PyTypeObject* mat4_uniform = nullptr;
PyTypeObject* uniform_block = nullptr;
// Descriptors read from the Uniform and UniformBlock types after the family is bound.
PyObject* uniform_value = nullptr;
PyObject* block_bind = nullptr;
// Not part of family, and import_classes does not touch it.
LazyClass context{"vorn.opengl.context", "Context", sizeof(opengl::ContextObject)};
// Taken from the last slot of the table in import_functions.
tensik::ToMatrix4ds to_matrix4ds = nullptr;

namespace {

namespace gl = opengl;
namespace glsl = opengl::glsl;

// Untyped slots that the VertexArray and Matrix4f bindings write their tables into. They are cast
// to the typed globals after the family loop.
const void* vertex_array_table;
const void* matrix4f_table;

constexpr const char* vectors = "tensik.vector";
constexpr const char* render_states = "vorn.opengl.render_state";
constexpr const char* uniforms = "vorn.opengl.glsl.uniform";

// The family's classes in load order, Transform last; most are bound only so that a mismatch stops the
// load.
const ClassImport family[] = {
    {vectors, "Vector2", sizeof(tensik::Vector2Object), true},
    {vectors, "Vector4", sizeof(tensik::Vector4Object), true},
    {vectors, "Vector3", sizeof(tensik::Vector3Object), true},
    {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true},
    {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true, &matrix4},
    {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true},
    {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true, &matrix4f.type, &matrix4f_table},
    {vectors, "Vector3f", sizeof(tensik::Vector3fObject), true},
    {vectors, "Vector4f", sizeof(tensik::Vector4fObject), true, &vector4f},
    {render_states, "Blending", sizeof(gl::BlendingObject), false},
    {render_states, "ColorMask", sizeof(gl::ColorMaskObject), false},
    {render_states, "DepthRange", sizeof(gl::DepthRangeObject), false},
    {render_states, "DepthTest", sizeof(gl::DepthTestObject), false},
    {render_states, "FacetCulling", sizeof(gl::FacetCullingObject), false},
    {render_states, "PrimitiveRestart", sizeof(gl::PrimitiveRestartObject), false},
    {"tensik.rectangle", "Rectanglei", sizeof(tensik::RectangleiObject), true},
    {render_states, "ScissorTest", sizeof(gl::ScissorTestObject), false},
    {render_states, "StencilTestFace", sizeof(gl::StencilTestFaceObject), false},
    {render_states, "StencilTest", sizeof(gl::StencilTestObject), false},
    {render_states, "RenderState", sizeof(gl::RenderStateObject), false, &render_state},
    {"vorn.opengl.buffers.vertex_buffer", "VertexBuffer", sizeof(gl::VertexBufferObject), true},
    {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(gl::ElementStoreObject), true},
    {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(gl::IntElementStoreObject), true},
    {"vorn.opengl.vertex_array", "VertexDescription", sizeof(gl::VertexDescriptionObject), true},
    {"vorn.opengl.vertex_array", "VertexAttribute", sizeof(gl::VertexAttributeObject), true},
    {"vorn.opengl.vertex_array", "VertexArray", sizeof(gl::VertexArrayObject), true, &vertex_array.type,
     &vertex_array_table},
    {"vorn.opengl.glsl.glsl_message", "GlslMessage", sizeof(glsl::GlslMessageObject), false},
    {"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true},
    {vectors, "Vector2f", sizeof(tensik::Vector2fObject), true},
    {uniforms, "Uniform", sizeof(glsl::UniformObject), true, &uniform},
    {uniforms, "FloatUniform", sizeof(glsl::FloatUniformObject), true},
    {uniforms, "IntUniform", sizeof(glsl::IntUniformObject), true},
    {uniforms, "Vec2Uniform", sizeof(glsl::Vec2UniformObject), true},
    {uniforms, "Vec3Uniform", sizeof(glsl::Vec3UniformObject), true},
    {uniforms, "Vec4Uniform", sizeof(glsl::Vec4UniformObject), true},
    {uniforms, "Mat4Uniform", sizeof(glsl::Mat4UniformObject), true, &mat4_uniform},
    {"vorn.opengl.buffers.uniform_buffer", "UniformBuffer", sizeof(gl::UniformBufferObject), true},
    {"vorn.opengl.glsl.uniform_block", "UniformBlock", sizeof(glsl::UniformBlockObject), true, &uniform_block},
    {"vorn.opengl.glsl.uniform_block", "UniformBlockMember", sizeof(glsl::UniformBlockMemberObject), true},
    {"vorn.opengl.glsl.shader_attribute", "ShaderAttribute", sizeof(glsl::ShaderAttributeObject), false},
    {"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true, &program},
    {"vorn.opengl.draw_state", "DrawState", sizeof(gl::DrawStateObject), false, &draw_state},
    {"tensik.double_single", "DoubleSingle", sizeof(tensik::DoubleSingleObject), true},
    {"tensik.double_single", "Vector4ds", sizeof(tensik::Vector4dsObject), false},
    {"tensik.double_single", "Vector3ds", sizeof(tensik::Vector3dsObject), false},
    {"tensik.double_single", "Matrix4ds", sizeof(tensik::Matrix4dsObject), false, &matrix4ds},
    {"tensik.transform", "Transform", sizeof(tensik::TransformObject), true, &transform},
};
// Only the count is checked. draw_state_position and transform_position below must be updated by
// hand if entries are inserted or reordered, or the reordering in import_classes would bind the
// wrong classes.
static_assert(std::size(family) == 47);
// Zero-based index of DrawState in family. Transform is bound right after it when the description
// asks for that.
constexpr std::size_t draw_state_position = 41;
// Index of Transform, the last entry. The main pass skips it when Transform has already been bound
// early.
constexpr std::size_t transform_position = 46;

// Binds one class; -1 with an exception pending.
int bind(const ClassImport& item) { return vorn::import_classes({&item, 1}); }

}  // namespace

int import_classes(Module& m) {
  // When transform_after_draw_state is set, the order becomes ..., Program, DrawState, Transform,
  // DoubleSingle, ..., Matrix4ds, and index 46 is skipped so that Transform is bound once. Without
  // the flag the family is bound as listed.
  for (std::size_t i = 0; i < std::size(family); ++i) {
    // The sensor volume binds Transform right after DrawState.
    if (i == transform_position && description.transform_after_draw_state) continue;
    if (bind(family[i]) < 0) return m.fail(__LINE__);
    if (i == draw_state_position && description.transform_after_draw_state && bind(family[transform_position]) < 0) {
      return m.fail(__LINE__);
    }
  }
  // The holders are filled only once VertexArray and Matrix4f have been bound, so the casts follow
  // the loop.
  vertex_array.table = static_cast<const opengl::VertexArrayTable*>(vertex_array_table);
  matrix4f.table = static_cast<const tensik::Matrix4fTable*>(matrix4f_table);
  // Geometry classes are bound after the whole family, in the description's order. The copy lets
  // one entry's type slot point at geometry without changing the description. A geometry_index
  // past the end leaves geometry unset.
  for (std::size_t i = 0; i < description.geometry_classes.size(); ++i) {
    ClassImport item = description.geometry_classes[i];
    if (i == description.geometry_index) item.type = &geometry;
    if (bind(item) < 0) return m.fail(__LINE__);
  }
  // What the draw assigns and calls by name, as the defining classes hold it.
  if (!(uniform_value = class_descriptor(uniform, "value")) || !(block_bind = class_descriptor(uniform_block, "bind"))) {
    return m.fail(__LINE__);
  }
  return 0;
}

void* glew_enum_map;  // bound, never read

int import_variables(Module& m) {
  // Binds the single variable GLEW_ENUM_MAP with its signature text. Any failure fails the module.
  return import_variable("vorn.opengl.value_labels", "GLEW_ENUM_MAP", &glew_enum_map, signatures::object_variable) < 0
             ? m.fail(__LINE__)
             : 0;
}

int import_functions(Module& m) {
  struct FunctionImport {
    const char* module;
    const char* name;
    const char* signature;
  };
  // Only to_matrix4ds is called; the others are bound so that a mismatch stops the load.
  static const FunctionImport functions[] = {
      {"vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string",
       signatures::create_glsl_message_from_string},
      {"vorn.opengl.value_labels", "value_labels", signatures::value_labels},
      {"vorn.opengl.glsl.uniform", "create_uniform_from_type", signatures::create_uniform_from_type},
      {"vorn.opengl.glsl.uniform_block", "create_uniform_block_member", signatures::create_uniform_block_member},
      {"tensik.double_single", "to_double_single3", signatures::to_double_single3},
      {"tensik.double_single", "to_matrix4ds", signatures::to_matrix4ds},
  };
  // Static, so the addresses outlive the call. There is one slot per function, in table order.
  static void* addresses[std::size(functions)];
  for (std::size_t i = 0; i < std::size(functions); ++i) {
    if (import_function(functions[i].module, functions[i].name, &addresses[i], functions[i].signature) < 0) {
      return m.fail(__LINE__);
    }
  }
  // Reads the last slot, which holds to_matrix4ds only while that entry stays last in functions.
  // Moving it would hand another function's address to this cast.
  to_matrix4ds = reinterpret_cast<tensik::ToMatrix4ds>(addresses[std::size(functions) - 1]);
  return 0;
}

}  // namespace vorn::scene::renderable::shape::imports
