// vorn.scene.display.frame_blit: FrameBlit, which shows one texture over the whole viewport. The
// program's geometry stage widens the single point into the viewport quad.
#include "vorn/scene/display/frame_blit.hpp"

#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/opengl/operation.hpp"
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

// Interned names filled from the string table below. str_draw is the method name an override is
// looked up by, and str_u_s_tex is the sampler uniform written on each draw.
PyObject* str_draw;
PyObject* str_texture;
PyObject* str_context;
PyObject* str_orbit_camera;
PyObject* str_u_s_tex;

// Made once in init_cached_constants and reused on every call. int_0 is the value written to
// u_s_tex, which names texture unit 0, the unit bind_texture fills.
PyObject* int_0;
// The files are in vertex, fragment, geometry order, the order build_screen_quad takes them in.
PyObject* program_arguments;  // ("frame_blit_vs.glsl", "frame_blit_fs.glsl", "frame_blit_gs.glsl")
// Constructor arguments for the quad's single Vector3f position, the one point each draw sends.
PyObject* origin_arguments;   // (0.0, 0.0, 0.0)

// Class pointers for the quad helpers, filled by the keep() bindings in import_classes before any
// instance is built.
display::ScreenQuadClasses quad;
// Also filled by import_classes. draw checks its texture and context arguments against the first
// two, and bind_texture checks the context's units against the third.
PyTypeObject* texture_2d_type;
PyTypeObject* context_type;
PyTypeObject* texture_units_type;

// Declared ahead because op_draw needs its address.
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// Ties the method name, its Python-visible wrapper and the trace name together for overridden,
// traced and fail.
const Operation op_draw{&str_draw, vorn::opengl::wrapper_address(draw_wrapper),
                        "vorn.scene.display.frame_blit.FrameBlit.draw"};
constexpr const char* cinit_name = "vorn.scene.display.frame_blit.FrameBlit.__cinit__";

// Null pointers become None, so an argument that is null reaches the override and the type checks
// as None rather than as a null object.
PyObject* as_object(void* pointer) { return pointer ? static_cast<PyObject*>(pointer) : Py_None; }

// ------------------------------------------------------------------------------------------------ draw

// `context.texture_units.set_texture(0, texture)` through the units' table.
int bind_texture(ContextObject* context, PyObject* texture) {
  // A counted reference keeps the units object alive while set_texture runs.
  Ref units = Ref::borrow(context->texture_units);
  // The member is a plain object slot, so its class is checked before the reinterpret_cast below.
  if (!PyObject_TypeCheck(units.get(), texture_units_type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(units.get())->tp_name,
                 texture_units_type->tp_name);
    return -1;
  }
  auto* texture_units = reinterpret_cast<vorn::opengl::TextureUnitsObject*>(units.get());
  // Unit 0 matches the value written to u_s_tex. The returned object is released at once; only
  // whether it is non-null decides success.
  return Ref::steal(texture_units->table->set_texture(texture_units, 0, texture, 0)) ? 0 : -1;
}

// When overridden reports a Python override, its result is returned; otherwise the body sets the
// sampler, binds the texture, draws and unbinds. The wrapper passes 1 for skip_override, so a call
// arriving through the Python method goes straight to the body.
PyObject* draw(FrameBlitObject* self, Texture2DObject* texture, ContextObject* context, PyObject* orbit_camera,
               int skip_override) {
  PyObject* result = nullptr;
  if (vorn::opengl::overridden(op_draw, skip_override, self, result, as_object(texture), as_object(context),
                               as_object(orbit_camera))) {
    return vorn::opengl::traced(op_draw, result);
  }
  // The steps stop at the first failure. Texture and context are verified before either is used,
  // and the uniform is written before the bind, so a failed bind still leaves u_s_tex set to 0.
  if (vorn::check_argument_type(as_object(texture), texture_2d_type, "texture", false) < 0 ||
      vorn::check_argument_type(as_object(context), context_type, "context", false) < 0 ||
      display::set_uniform(self->program, str_u_s_tex, int_0) < 0 || bind_texture(context, as_object(texture)) < 0) {
    return vorn::opengl::fail(op_draw);
  }
  // The buffer built in initialise holds one position, so count is 1 and the draw sends a single
  // point. -1 means the member no longer holds a PosVertexBuffer.
  const int count = display::quad_position_count(quad, self->vertex_buffer);
  if (count < 0) return vorn::opengl::fail(op_draw);
  // Keeps the context alive across the draw made through its own table.
  Ref context_held = Ref::borrow(as_object(context));
  // GL_POINTS matches the quad's design: the program's geometry stage widens the one point into
  // the viewport rectangle.
  context->table->draw(context, GL_POINTS, count, self->draw_state, 0);
  // Only the vertex array is unbound here; the texture stays bound on unit 0 after the draw.
  if (display::unbind_quad(quad, self->vertex_array) < 0) return vorn::opengl::fail(op_draw);
  Py_RETURN_NONE;
}

// The one-slot table that init_classes installs on the class.
const FrameBlitTable frame_blit_table = {draw};

// Accepts texture, context and orbit_camera by position or by name. The casts are unchecked here
// because draw type-checks texture and context itself.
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
  // far_depth is false, so the render state gets only the opaque-copy blending and its depth range
  // is left as made. Each member is filled as soon as its object exists.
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
  // Any failed allocation leaves a null, which the final check turns into a module load failure.
  int_0 = PyLong_FromLong(0);
  program_arguments = Py_BuildValue("(sss)", "frame_blit_vs.glsl", "frame_blit_fs.glsl", "frame_blit_gs.glsl");
  origin_arguments = Py_BuildValue("(ddd)", 0.0, 0.0, 0.0);
  return int_0 && program_arguments && origin_arguments ? 0 : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_frame_blit =
    "FrameBlit()\n"
    "\n"
    "Draws one texture over the whole viewport (draw(texture, context, orbit_camera)), as a finished\n"
    "frame is shown on the screen. Needs a current GL context; takes no arguments.";

int init_classes(Module& m) {
  // The table and initialiser are installed before ready registers the class.
  FrameBlitClass::table = &frame_blit_table;
  FrameBlitClass::initialise = initialise;
  return vorn::ready<FrameBlitClass>(m, "vorn.scene.display.frame_blit.FrameBlit", "FrameBlit",
                                     sizeof(FrameBlitObject), methods, nullptr, true, nullptr, doc_frame_blit) < 0
             ? m.fail(__LINE__)
             : 0;
}

// The classes bound at load, in order. The quad's classes, Texture2D and Context (argument classes) and
// TextureUnits are used; the rest are bound so that a mismatch with the modules drawn with stops the load.
int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  // keep() stores each bound class where this file reads it: into quad for the helpers, or into
  // the three type globals. The static assertion below fixes the number of entries.
  const vorn::ClassBinding bindings[] = {
      c::vector2, c::quaternionf, c::matrix4f, c::vector3f.keep(&quad.vector3f), c::vector4f, c::vector4, c::quaternion,
      c::matrix4, c::vector3, c::blending.keep(&quad.blending), c::color_mask, c::depth_range.keep(&quad.depth_range),
      c::depth_test, c::facet_culling, c::primitive_restart, c::rectanglei, c::scissor_test, c::stencil_test_face,
      c::stencil_test, c::render_state.keep(&quad.render_state), c::vertex_buffer, c::element_store,
      c::int_element_store, c::vertex_description.keep(&quad.vertex_description),
      c::vertex_attribute.keep(&quad.vertex_attribute), c::vertex_array.keep(&quad.vertex_array), c::glsl_message,
      c::shader, c::vector2f, c::uniform, c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform,
      c::vec4_uniform, c::mat4_uniform, c::uniform_buffer, c::uniform_block, c::uniform_block_member,
      c::shader_attribute, c::program.keep(&quad.program), c::draw_state.keep(&quad.draw_state),
      c::pos_vertex_buffer.keep(&quad.pos_vertex_buffer), c::pos_col_vertex_buffer, c::pos_nor_tex_vertex_buffer,
      c::texture, c::texture_2d.keep(&texture_2d_type), c::texture_array_2d, c::texture_parameter_2d,
      c::texture_parameters_2d, c::texture_units.keep(&texture_units_type), c::texture_unit, c::texture_sampler,
      c::clear_state, c::rectanglef, c::scene_state, c::context.keep(&context_type),
  };
  // Stops compilation if an entry is added or dropped without the expected count being changed.
  static_assert(std::size(bindings) == 57);
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

// str_uniforms and str_value are defined in screen_quad.cpp. They are interned here because
// set_uniform reads them during draw. The empty record ends the table.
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

// m_size is -1: the module keeps its state in globals, not in per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "frame_blit", nullptr, -1, nullptr};

// The steps module_state.load runs on import, including the enum map and drawing-function imports
// from the opengl package.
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
Module module_state{module_definition};

}  // namespace

// Import entry point; all the loading work happens in module_state.load.
PyMODINIT_FUNC PyInit_frame_blit() { return module_state.load(); }
