// vorn.scene.sprites.billboard_pass: screen-aligned sprites and text glyphs, placed at projected points
// of the scene and drawn in one depth-sorted batch of GL points that the program widens into quads.
#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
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
#include "vorn/scene/camera.hpp"
#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {

namespace imports {
// Each of these stays null until import_classes binds its class at load, and every one is filled
// by an entry of the bindings or direct_reads list there.
PyTypeObject* program = nullptr;
PyTypeObject* render_state = nullptr;
PyTypeObject* draw_state = nullptr;
// Filled in two steps: the binding writes the type, and the table arrives as an untyped pointer
// that import_classes casts and stores only once both lists have imported.
ImportedClass<opengl::VertexDescriptionTable> vertex_description;
PyTypeObject* vertex_attribute = nullptr;
ImportedClass<opengl::VertexArrayTable> vertex_array;
PyTypeObject* texture_sampler = nullptr;
PyTypeObject* vector2 = nullptr;
PyTypeObject* vector2f = nullptr;
PyTypeObject* vector3 = nullptr;
PyTypeObject* vector4f = nullptr;
PyTypeObject* matrix4 = nullptr;
PyTypeObject* rectanglef = nullptr;
PyTypeObject* camera = nullptr;
PyTypeObject* sprite = nullptr;
PyTypeObject* glyph_line = nullptr;
}  // namespace imports

namespace {

// Builtins the module looks up once, in this order; a missing one fails the load.
constexpr const char* builtin_names[] = {"TypeError", "KeyError",   "ValueError", "range",     "MemoryError",
                                         "enumerate", "Ellipsis",   "id",         "IndexError"};
// Index i holds the object named builtin_names[i], as the new reference PyObject_GetAttrString
// returned; the array's size follows the name list, so a name added there gets a slot.
PyObject* builtins[std::size(builtin_names)];

// Looks the names up on the module's builtins in order and stops at the first missing one, so the
// entries before it stay set and the rest stay null; m.fail receives this source line.
int init_cached_builtins(Module& m) {
  for (std::size_t i = 0; i < std::size(builtin_names); ++i) {
    builtins[i] = PyObject_GetAttrString(m.builtins(), builtin_names[i]);
    if (!builtins[i]) {
      // Replaces the lookup's AttributeError with a NameError naming the builtin, the way Python
      // reports an unknown name.
      PyErr_Format(PyExc_NameError, "name '%s' is not defined", builtin_names[i]);
      return m.fail(__LINE__);
    }
  }
  return 0;
}

int init_cached_constants(Module& m) {
  // Short-circuits: the placement strings are made only after the pass constants succeed, and
  // either failure returns -1 here without calling m.fail.
  if (init_pass_constants(m) < 0 || init_placement_strings(m) < 0) return -1;
  return 0;
}

int init_classes(Module& m) {
  // The sprite vertex buffer class is readied first, and the billboard pass class only when that
  // succeeded.
  if (ready_sprite_vertex_buffer(m) < 0 || ready_billboard_pass(m) < 0) return -1;
  return 0;
}

// The classes bound at load, in order, each size-checked and its table fetched when it has one. The
// module's operations use the ones whose type or table is kept; the others are bound so that a mismatch
// with the modules the pass works with stops the load.
int import_classes(Module& m) {
  namespace gl = opengl;
  namespace glsl = opengl::glsl;
  // Module paths named by more than one binding below.
  constexpr const char* vectors = "tensik.vector";
  constexpr const char* uniforms = "vorn.opengl.glsl.uniform";
  constexpr const char* render_states = "vorn.opengl.render_state";
  constexpr const char* vertex_arrays = "vorn.opengl.vertex_array";
  constexpr const char* textures = "vorn.opengl.texture";
  constexpr const char* fonts = "vorn.scene.sprites.bitmap_font";
  // Static because the bindings carry the addresses of these slots; the import writes a table
  // pointer into each, which is cast to its real type once both lists succeed.
  static const void* vertex_description_table;
  static const void* vertex_array_table;
  // Each entry gives the module, the class name and the C struct size checked against the class,
  // then optionally where to store the type and its table; entries with nowhere to store are bound
  // for the check alone.
  const ClassBinding bindings[] = {
      {"vorn.opengl.glsl.glsl_message", "GlslMessage", sizeof(glsl::GlslMessageObject), false},
      {"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true},
      {vectors, "Vector2f", sizeof(tensik::Vector2fObject), true, &imports::vector2f},
      {vectors, "Vector2", sizeof(tensik::Vector2Object), true, &imports::vector2},
      {vectors, "Vector4f", sizeof(tensik::Vector4fObject), true, &imports::vector4f},
      {vectors, "Vector4", sizeof(tensik::Vector4Object), true},
      {vectors, "Vector3", sizeof(tensik::Vector3Object), true, &imports::vector3},
      {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true},
      {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true, &imports::matrix4},
      {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true},
      {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true},
      {vectors, "Vector3f", sizeof(tensik::Vector3fObject), true},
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
      {"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true, &imports::program},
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
      {render_states, "RenderState", sizeof(gl::RenderStateObject), false, &imports::render_state},
      {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(gl::ElementStoreObject), true},
      {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(gl::IntElementStoreObject), true},
      {vertex_arrays, "VertexDescription", sizeof(gl::VertexDescriptionObject), true,
       &imports::vertex_description.type, &vertex_description_table},
      {vertex_arrays, "VertexAttribute", sizeof(gl::VertexAttributeObject), true, &imports::vertex_attribute},
      {vertex_arrays, "VertexArray", sizeof(gl::VertexArrayObject), true, &imports::vertex_array.type,
       &vertex_array_table},
      {"vorn.opengl.draw_state", "DrawState", sizeof(gl::DrawStateObject), false, &imports::draw_state},
      {textures, "Texture", sizeof(gl::TextureObject), true},
      {textures, "Texture2D", sizeof(gl::Texture2DObject), true},
      {textures, "TextureArray2D", sizeof(gl::TextureArray2DObject), true},
      {textures, "TextureParameter2D", sizeof(gl::TextureParameter2DObject), true},
      {textures, "_TextureParameters2D", sizeof(gl::TextureParameters2DObject), false},
      {textures, "TextureUnits", sizeof(gl::TextureUnitsObject), true},
      {textures, "TextureUnit", sizeof(gl::TextureUnitObject), true},
      {textures, "TextureSampler", sizeof(gl::TextureSamplerObject), true, &imports::texture_sampler},
      {"vorn.scene.sprites.sprite_atlas", "Sprite", sizeof(SpriteObject), false, &imports::sprite},
      {"vorn.scene.sprites.sprite_atlas", "SpriteAtlas", sizeof(SpriteAtlasObject), true},
      {fonts, "Glyph", sizeof(GlyphObject), true},
      {fonts, "GlyphLine", sizeof(GlyphLineObject), true, &imports::glyph_line},
      {fonts, "BitmapFont", sizeof(BitmapFontObject), true},
  };
  // Breaks the build whenever an entry is added or removed without this count changing with it.
  static_assert(std::size(bindings) == 54);
  // Placement reads the package's own cameras and viewport rectangles directly.
  const ClassBinding direct_reads[] = {
      {"tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject), true, &imports::rectanglef},
      {"vorn.scene.camera", "Camera", sizeof(CameraObject), true, &imports::camera},
  };
  // direct_reads is imported only when bindings succeeded; a failure in either one reports this
  // line through m.fail.
  if (vorn::import_classes(bindings) < 0 || vorn::import_classes(direct_reads) < 0) return m.fail(__LINE__);
  // Reached only when both imports returned success.
  imports::vertex_description.table = static_cast<const opengl::VertexDescriptionTable*>(vertex_description_table);
  imports::vertex_array.table = static_cast<const opengl::VertexArrayTable*>(vertex_array_table);
  return 0;
}

void* glew_enum_map;          // bound, never read
// Slot i receives the function of entry i of the table in import_functions, so its size matches
// that table's four entries.
void* imported_functions[4];  // bound, never called

int import_variables(Module& m) {
  // GLEW_ENUM_MAP is checked against the object-variable signature as it is bound; any failure
  // reports this line.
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
  static const FunctionImport functions[] = {
      {"vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string",
       signatures::create_glsl_message_from_string},
      {"vorn.opengl.value_labels", "value_labels", signatures::value_labels},
      {"vorn.opengl.glsl.uniform", "create_uniform_from_type", signatures::create_uniform_from_type},
      {"vorn.opengl.glsl.uniform_block", "create_uniform_block_member", signatures::create_uniform_block_member},
  };
  for (std::size_t i = 0; i < std::size(functions); ++i) {
    // Stops at the first import that fails, leaving the slots before it filled and reporting this
    // line.
    if (import_function(functions[i].module, functions[i].name, &imported_functions[i], functions[i].signature) < 0) {
      return m.fail(__LINE__);
    }
  }
  return 0;
}

int body(Module&) {
  // The module body's only work: it selects drawn_before as the pass's depth order.
  depth_order = drawn_before;
  return 0;
}

// An m_size of -1 marks the module as keeping its state in globals, as it does above, so it has no
// per-interpreter state; no module-level methods are defined here.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "billboard_pass", nullptr, -1, nullptr};

// The steps above, each taking the Module and returning 0 or a failure, are handed to Module
// through these fields; the module lists no strings of its own.
const ModuleDefinition module_definition{
    .dotted_name = module_name,
    .source_path = "vorn\\scene\\sprites\\billboard_pass.cpp",
    .definition = &definition,
    .strings = {},
    .init_cached_builtins = init_cached_builtins,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = import_variables,
    .import_functions = import_functions,
    .body = body,
    .after_test = ready_raw_view,
};
// A single static state for the process, matching the definition's size of -1.
Module module_state{module_definition};

}  // namespace
}  // namespace vorn::scene::billboard

// Python looks up this entry point by the extension's last name, billboard_pass, and takes the
// result as the new module, or null with an exception set.
PyMODINIT_FUNC PyInit_billboard_pass() { return vorn::scene::billboard::module_state.load(); }
