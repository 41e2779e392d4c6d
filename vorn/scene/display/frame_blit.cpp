// vorn.scene.display.frame_blit: FrameBlit, which shows one texture over the whole viewport. The
// program's geometry stage widens the single point into the viewport quad.
#include "vorn/scene/display/frame_blit.hpp"

#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/clear_state.hpp"
#include "vorn/opengl/draw_state.hpp"
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/shader.hpp"
#include "vorn/opengl/glsl/shader_attribute.hpp"
#include "vorn/opengl/glsl/uniform.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/display/screen_quad.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::ContextObject;
using vorn::opengl::Operation;
using vorn::opengl::Texture2DObject;
using vorn::scene::display::FrameBlitObject;
using vorn::scene::display::FrameBlitTable;
namespace display = vorn::scene::display;

using FrameBlitClass =
    vorn::ExtensionClass<FrameBlitObject, &FrameBlitObject::program, &FrameBlitObject::vertex_buffer,
                         &FrameBlitObject::render_state, &FrameBlitObject::vertex_array, &FrameBlitObject::draw_state,
                         &FrameBlitObject::vertex_description>;

// Interned names, set from `strings` at load. They serve as the method name, the keyword names of
// draw, and the sampler uniform's name.
PyObject* str_draw;
PyObject* str_texture;
PyObject* str_context;
PyObject* str_orbit_camera;
PyObject* str_u_s_tex;

// int_0 is the value given to u_s_tex; it matches unit 0, where bind_texture puts the texture, so
// the sampler reads that texture.
PyObject* int_0;
// Shader file names handed to build_screen_quad, which creates the program from them.
PyObject* program_arguments;  // ("frame_blit_vs.glsl", "frame_blit_fs.glsl", "frame_blit_gs.glsl")
PyObject* origin_arguments;   // (0.0, 0.0, 0.0)

// Type pointers filled in by import_classes through the `&quad.` fields. build_screen_quad,
// quad_position_count and unbind_quad read them afterwards.
display::ScreenQuadClasses quad;
PyTypeObject* texture_2d_type;
PyTypeObject* context_type;
PyTypeObject* texture_units_type;

// Declared ahead so op_draw can take the wrapper's address before it is defined.
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// Ties the method name, the wrapper and the qualified name together for overridden, traced and
// fail.
const Operation op_draw{&str_draw, vorn::opengl::wrapper_address(draw_wrapper),
                        "vorn.scene.display.frame_blit.FrameBlit.draw"};
constexpr const char* cinit_name = "vorn.scene.display.frame_blit.FrameBlit.__cinit__";

// Null pointers become None, so argument checks and Python overrides see None rather than a null
// pointer.
PyObject* as_object(void* pointer) { return pointer ? static_cast<PyObject*>(pointer) : Py_None; }

// ------------------------------------------------------------------------------------------------ draw

// `context.texture_units.set_texture(0, texture)` through the units' table.
int bind_texture(ContextObject* context, PyObject* texture) {
  // Holds its own reference to the units while set_texture runs.
  Ref units = Ref::borrow(context->texture_units);
  // PyObject_TypeCheck also accepts subclasses of TextureUnits.
  if (!PyObject_TypeCheck(units.get(), texture_units_type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(units.get())->tp_name,
                 texture_units_type->tp_name);
    return -1;
  }
  auto* texture_units = reinterpret_cast<vorn::opengl::TextureUnitsObject*>(units.get());
  // Only success matters here: the returned object is stolen and dropped at once, and null becomes
  // -1.
  return Ref::steal(texture_units->table->set_texture(texture_units, 0, texture, 0)) ? 0 : -1;
}

// skip_override is 0 when draw is reached through the table from native callers and 1 from the
// Python method. With 0, a subclass's Python override is looked up first.
PyObject* draw(FrameBlitObject* self, Texture2DObject* texture, ContextObject* context, PyObject* orbit_camera,
               int skip_override) {
  PyObject* result = nullptr;
  // When an override exists, `result` holds its return value and is returned through traced
  // without running the native draw.
  if (vorn::opengl::overridden(op_draw, skip_override, self, result, as_object(texture), as_object(context),
                               as_object(orbit_camera))) {
    return vorn::opengl::traced(op_draw, result);
  }
  // The || chain runs the type checks first, then sets the sampler uniform, then binds the
  // texture. A wrong argument type therefore stops the draw before any GL state is touched.
  if (vorn::check_argument_type(as_object(texture), texture_2d_type, "texture", false) < 0 ||
      vorn::check_argument_type(as_object(context), context_type, "context", false) < 0 ||
      display::set_uniform(self->program, str_u_s_tex, int_0) < 0 || bind_texture(context, as_object(texture)) < 0) {
    return vorn::opengl::fail(op_draw);
  }
  // A negative count means the query failed. The count of quad positions is drawn as points, which
  // the geometry stage widens into the viewport quad.
  const int count = display::quad_position_count(quad, self->vertex_buffer);
  if (count < 0) return vorn::opengl::fail(op_draw);
  // Keeps a reference to the context until the function returns.
  Ref context_held = Ref::borrow(as_object(context));
  // The result of the context's draw is not checked; only unbinding below can fail the call.
  context->table->draw(context, GL_POINTS, count, self->draw_state, 0);
  // Unbinding runs after the draw. If it fails, an error is reported even though drawing already
  // happened.
  if (display::unbind_quad(quad, self->vertex_array) < 0) return vorn::opengl::fail(op_draw);
  Py_RETURN_NONE;
}

// The single-entry table. init_classes installs it as the class table, which is how native callers
// reach draw.
const FrameBlitTable frame_blit_table = {draw};

// parse_arguments matches positional and keyword arguments against texture, context and
// orbit_camera, in that order. The casts below do no checking; draw checks the types itself.
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_texture, str_context, str_orbit_camera};
  PyObject* values[3];
  if (vorn::parse_arguments("draw", args, kwargs, names, 3, values) < 0) return vorn::opengl::fail(op_draw);
  return draw(FrameBlitClass::cast(self), reinterpret_cast<Texture2DObject*>(values[0]),
              reinterpret_cast<ContextObject*>(values[1]), values[2], 1);
}

PyMethodDef methods[] = {
    {"draw", vorn::method(draw_wrapper), METH_VARARGS | METH_KEYWORDS,
     "FrameBlit.draw(self, Texture2D texture, Context context, orbit_camera)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// Arguments are ignored.
int initialise(FrameBlitObject* self, PyObject*, PyObject*) {
  if (display::build_screen_quad(quad, program_arguments, origin_arguments,
                                 {self->program, self->vertex_buffer, self->vertex_description, self->vertex_array,
                                  self->render_state, self->draw_state},
                                 false) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------- module

int init_cached_constants(Module& m) {
  // Created once per load. If any of the three is null, the load stops at this line.
  int_0 = PyLong_FromLong(0);
  program_arguments = Py_BuildValue("(sss)", "frame_blit_vs.glsl", "frame_blit_fs.glsl", "frame_blit_gs.glsl");
  origin_arguments = Py_BuildValue("(ddd)", 0.0, 0.0, 0.0);
  return int_0 && program_arguments && origin_arguments ? 0 : m.fail(__LINE__);
}

// The table and initialiser are assigned before ready() registers the class, so the class is
// complete when Python first sees it.
int init_classes(Module& m) {
  FrameBlitClass::table = &frame_blit_table;
  FrameBlitClass::initialise = initialise;
  return vorn::ready<FrameBlitClass>(m, "vorn.scene.display.frame_blit.FrameBlit", "FrameBlit",
                                     sizeof(FrameBlitObject), methods, nullptr, true) < 0
             ? m.fail(__LINE__)
             : 0;
}

// The classes bound at load, in order. The quad's classes, Texture2D and Context (argument classes) and
// TextureUnits are used; the rest are bound so that a mismatch with the modules drawn with stops the load.
int import_classes(Module& m) {
  namespace gl = vorn::opengl;
  namespace glsl = vorn::opengl::glsl;
  // Module names shared by several bindings below.
  constexpr const char* vectors = "tensik.vector";
  constexpr const char* render_states = "vorn.opengl.render_state";
  constexpr const char* vertex_buffers = "vorn.opengl.buffers.vertex_buffer";
  constexpr const char* vertex_arrays = "vorn.opengl.vertex_array";
  constexpr const char* textures = "vorn.opengl.texture";
  constexpr const char* uniforms = "vorn.opengl.glsl.uniform";
  // Entries with a fifth field store the imported type through that pointer; the others are only
  // bound and checked.
  const vorn::ClassBinding bindings[] = {
      {vectors, "Vector2", sizeof(tensik::Vector2Object), true},
      {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true},
      {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true},
      {vectors, "Vector3f", sizeof(tensik::Vector3fObject), true, &quad.vector3f},
      {vectors, "Vector4f", sizeof(tensik::Vector4fObject), true},
      {vectors, "Vector4", sizeof(tensik::Vector4Object), true},
      {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true},
      {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true},
      {vectors, "Vector3", sizeof(tensik::Vector3Object), true},
      {render_states, "Blending", sizeof(gl::BlendingObject), false, &quad.blending},
      {render_states, "ColorMask", sizeof(gl::ColorMaskObject), false},
      {render_states, "DepthRange", sizeof(gl::DepthRangeObject), false, &quad.depth_range},
      {render_states, "DepthTest", sizeof(gl::DepthTestObject), false},
      {render_states, "FacetCulling", sizeof(gl::FacetCullingObject), false},
      {render_states, "PrimitiveRestart", sizeof(gl::PrimitiveRestartObject), false},
      {"tensik.rectangle", "Rectanglei", sizeof(tensik::RectangleiObject), true},
      {render_states, "ScissorTest", sizeof(gl::ScissorTestObject), false},
      {render_states, "StencilTestFace", sizeof(gl::StencilTestFaceObject), false},
      {render_states, "StencilTest", sizeof(gl::StencilTestObject), false},
      {render_states, "RenderState", sizeof(gl::RenderStateObject), false, &quad.render_state},
      {vertex_buffers, "VertexBuffer", sizeof(gl::VertexBufferObject), true},
      {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(gl::ElementStoreObject), true},
      {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(gl::IntElementStoreObject), true},
      {vertex_arrays, "VertexDescription", sizeof(gl::VertexDescriptionObject), true, &quad.vertex_description},
      {vertex_arrays, "VertexAttribute", sizeof(gl::VertexAttributeObject), true, &quad.vertex_attribute},
      {vertex_arrays, "VertexArray", sizeof(gl::VertexArrayObject), true, &quad.vertex_array},
      {"vorn.opengl.glsl.glsl_message", "GlslMessage", sizeof(glsl::GlslMessageObject), false},
      {"vorn.opengl.glsl.shader", "Shader", sizeof(glsl::ShaderObject), true},
      {vectors, "Vector2f", sizeof(tensik::Vector2fObject), true},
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
      {"vorn.opengl.glsl.program", "Program", sizeof(glsl::ProgramObject), true, &quad.program},
      {"vorn.opengl.draw_state", "DrawState", sizeof(gl::DrawStateObject), false, &quad.draw_state},
      {vertex_buffers, "PosVertexBuffer", sizeof(gl::PosVertexBufferObject), true, &quad.pos_vertex_buffer},
      {vertex_buffers, "PosColVertexBuffer", sizeof(gl::PosColVertexBufferObject), true},
      {vertex_buffers, "PosNorTexVertexBuffer", sizeof(gl::PosNorTexVertexBufferObject), true},
      {textures, "Texture", sizeof(gl::TextureObject), true},
      {textures, "Texture2D", sizeof(gl::Texture2DObject), true, &texture_2d_type},
      {textures, "TextureArray2D", sizeof(gl::TextureArray2DObject), true},
      {textures, "TextureParameter2D", sizeof(gl::TextureParameter2DObject), true},
      {textures, "_TextureParameters2D", sizeof(gl::TextureParameters2DObject), false},
      {textures, "TextureUnits", sizeof(gl::TextureUnitsObject), true, &texture_units_type},
      {textures, "TextureUnit", sizeof(gl::TextureUnitObject), true},
      {textures, "TextureSampler", sizeof(gl::TextureSamplerObject), true},
      {"vorn.opengl.clear_state", "ClearState", sizeof(gl::ClearStateObject), false},
      {"tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject), true},
      {"vorn.opengl.scene_state", "SceneState", sizeof(gl::SceneStateObject), true},
      {"vorn.opengl.context", "Context", sizeof(ContextObject), true, &context_type},
  };
  // Pins the number of bindings, so adding or removing one without updating this check fails to
  // compile.
  static_assert(std::size(bindings) == 57);
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

// The empty record ends the table. display::str_uniforms and display::str_value are filled here
// for the display helpers such as set_uniform.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_texture, "texture"),
    vorn::identifier(&str_context, "context"),
    vorn::identifier(&str_orbit_camera, "orbit_camera"),
    vorn::identifier(&display::str_uniforms, "uniforms"),
    vorn::identifier(&display::str_value, "value"),
    vorn::identifier(&str_u_s_tex, "u_s_tex"),
    {},
};

// The module itself exposes no functions; everything goes through the FrameBlit class.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "frame_blit", nullptr, -1, nullptr};

// The imported variable and functions are bound only so that a mismatch with the GL layer stops
// the load; nothing here reads them.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.display.frame_blit",
    .source_path = "vorn\\scene\\display\\frame_blit.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = vorn::opengl::import_drawing_functions_step,
};
// Built during static initialisation; load() runs the steps above when the module is imported.
Module module_state{module_definition};

}  // namespace

// The function name matches "frame_blit" in the definition, which Python's import requires.
PyMODINIT_FUNC PyInit_frame_blit() { return module_state.load(); }
