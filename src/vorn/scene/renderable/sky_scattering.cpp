// vorn.scene.renderable.sky_scattering: SkyScatteringUniformBuffer, the atmosphere's scattering constants as
// one uniform block, and SkyScattering, the translucent atmosphere shell around the Earth. The module
// registers the block's GLSL declaration as an include text when it loads.
#include <cmath>

#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/opengl/scene_state_include.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/atmosphere_include.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"
#include "vorn/scene/renderable/scattering_renderable.hpp"
#include "vorn/scene/renderable/sky_scattering.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::scene::renderable;
namespace calls = vorn::scene::renderable::calls;
namespace scattering = vorn::scene::renderable::scattering;
using scattering::imports;

// The dotted paths under which init_classes readies the two classes; the shared draw protocol and
// the tracebacks use their own copies of these paths.
constexpr const char* block_path = "vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer";
constexpr const char* shell_path = "vorn.scene.renderable.sky_scattering.SkyScattering";

// The GLSL declaration of the block (the CPU record's padding0 has no counterpart there).
constexpr const char* block_declaration =
    "layout(std140) uniform SkyScatteringBlock\n"
    "{\n"
    "    vec3 sun_dir;\n"
    "    vec3 inv_wavelength;\n"
    "    float cam_height_sqr;\n"
    "    float outer_radius;\n"
    "    float outer_radius_sqr;\n"
    "    float inner_radius;\n"
    "    float kr_esun;\n"
    "    float km_esun;\n"
    "    float kr_4pi;\n"
    "    float km_4pi;\n"
    "    float scale;\n"
    "    float scale_depth;\n"
    "    float scale_over_scale_depth;\n"
    "    float g;\n"
    "    float g_sqr;\n"
    "} sky_scattering;";

using BlockObject = SkyScatteringUniformBufferObject;
using ShellObject = SkyScatteringObject;
using BlockClass = vorn::ExtensionClass<BlockObject, &BlockObject::uniform_buffer>;
using ShellClass = vorn::ExtensionClass<ShellObject, &ShellObject::render_state, &ShellObject::outer_draw_state,
                                        &ShellObject::inner_draw_state, &ShellObject::uniform_buffer,
                                        &ShellObject::outer_program, &ShellObject::inner_program,
                                        &ShellObject::geometry, &ShellObject::sun_direction>;

// Set through the records in `strings` when the module loads, so every function below relies on
// the module having loaded first.
PyObject* str_update;
PyObject* str_sun_dir;
PyObject* str_camera_eye_position;
PyObject* str_enabled;
PyObject* str_winding_order;
PyObject* str_depth_mask;
PyObject* str_source_rgb_factor;
PyObject* str_destination_rgb_factor;
PyObject* str_source_alpha_factor;
PyObject* str_destination_alpha_factor;
PyObject* str_block_global;
PyObject* str_add_include_text;
PyObject* str_name;
PyObject* str_glsl_reference_include;
PyObject* str_include_name_format;
// Program constructor arguments built once by init_cached_constants and passed unchanged by every
// SkyScattering constructor.
PyObject* outer_program_arguments;
PyObject* inner_program_arguments;

// Each record names the slot it fills. The format text "{0}.{1}" is a plain string, not an
// identifier; body joins the module name and the block global's name with it. The empty record
// ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_update, "update"),
    vorn::identifier(&str_sun_dir, "sun_dir"),
    vorn::identifier(&str_camera_eye_position, "camera_eye_position"),
    vorn::identifier(&str_enabled, "enabled"),
    vorn::identifier(&str_winding_order, "winding_order"),
    vorn::identifier(&str_depth_mask, "depth_mask"),
    vorn::identifier(&str_source_rgb_factor, "source_rgb_factor"),
    vorn::identifier(&str_destination_rgb_factor, "destination_rgb_factor"),
    vorn::identifier(&str_source_alpha_factor, "source_alpha_factor"),
    vorn::identifier(&str_destination_alpha_factor, "destination_alpha_factor"),
    vorn::identifier(&str_block_global, "sky_scattering_uniform_block"),
    vorn::identifier(&str_add_include_text, "add_include_text"),
    vorn::identifier(&str_name, "__name__"),
    vorn::identifier(&str_glsl_reference_include, "GlslReferenceInclude"),
    vorn::plain_text(&str_include_name_format, "{0}.{1}"),
    {},
};

// Bound by import_classes through `keep`; upload checks the buffer member against this class
// before it calls the table.
PyTypeObject* uniform_buffer_class;
const vorn::opengl::UniformBufferTable* uniform_buffer_table;

// Used so the casts to PyObject* read the same whether the source is a type object or one of the
// module's instances.
PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// ------------------------------------------------------------------------------ SkyScatteringUniformBuffer

// The block's values, all computed once per object; the GPU copy is written by the first update.
void fill_constants(SkyScatteringBlock& block) {
  // Wavelengths of red, green and blue in micrometres, as 32-bit floats, then 1 / lambda^4 in double from
  // the widened 32-bit values.
  const float wavelengths[3] = {0.65f, 0.57f, 0.475f};
  // Each channel widens the float wavelength to double, takes 1 / lambda^4 and stores it back as
  // float. Red gives 1 / 0.65^4, about 5.60; green 1 / 0.57^4, about 9.47; blue 1 / 0.475^4, about
  // 19.6. Blue therefore scatters about 3.5 times as much as red.
  for (int i = 0; i < 3; ++i) {
    block.inv_wavelength[i] = static_cast<float>(1.0 / std::pow(static_cast<double>(wavelengths[i]), 4.0));
  }
  // With these values kr_esun is 0.0025 * 20 = 0.05, km_esun is 0.02, kr_4pi is about 0.0314,
  // km_4pi is about 0.0126, and g_sqr is 0.9801.
  constexpr double kr = 0.0025, km = 0.001, sun_brightness = 20.0, g = -0.99;
  constexpr double pi = 3.141592653589793;
  block.outer_radius = static_cast<float>(scattering::atmosphere_radius);
  block.outer_radius_sqr = static_cast<float>(std::pow(scattering::atmosphere_radius, 2.0));
  block.inner_radius = static_cast<float>(scattering::earth_radius);
  block.kr_esun = static_cast<float>(kr * sun_brightness);
  block.km_esun = static_cast<float>(km * sun_brightness);
  block.kr_4pi = static_cast<float>(kr * 4.0 * pi);
  block.km_4pi = static_cast<float>(km * 4.0 * pi);
  // The reciprocal of the shell's thickness. A height above the surface, multiplied by it, runs
  // from 0 at the inner radius to 1 at the outer radius.
  block.scale = static_cast<float>(1.0 / (scattering::atmosphere_radius - scattering::earth_radius));
  block.scale_depth = 0.25f;
  // Worked in float from the two fields already rounded, while the fields above are worked in
  // double and rounded once.
  block.scale_over_scale_depth = block.scale / block.scale_depth;
  block.g = static_cast<float>(g);
  block.g_sqr = static_cast<float>(std::pow(g, 2.0));
}

// Builds the 80-byte UniformBuffer first and touches the object only when that succeeds. On
// failure the old member stays and the exception stays pending. The block is zeroed before the
// constants are filled in, so sun_dir, padding0 and cam_height_sqr read 0 until the first update.
int initialise_block(SkyScatteringUniformBufferObject* self, PyObject*, PyObject*) {
  constexpr int size = sizeof(SkyScatteringBlock);
  PyObject* buffer = PyObject_CallFunction(as_object(uniform_buffer_class), "i", size);
  if (!buffer) {
    VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.__cinit__");
    return -1;
  }
  Py_SETREF(self->uniform_buffer, buffer);
  self->block = SkyScatteringBlock{};
  fill_constants(self->block);
  return 0;
}

// Declared ahead because update hands its wrapper to the override dispatch, and the wrapper in
// turn calls update.
PyObject* update_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// The type check catches a member that is None, as after a clear, and raises RuntimeError instead
// of handing it to the buffer's table. The whole block is written at offset 0. The unbind runs
// only after a successful write, and a failure in either call returns -1 with that call's
// exception kept.
int upload(SkyScatteringUniformBufferObject* self) {
  if (!PyObject_TypeCheck(self->uniform_buffer, uniform_buffer_class)) {
    PyErr_SetString(PyExc_RuntimeError, "SkyScatteringUniformBuffer has no uniform buffer (its members were cleared)");
    return -1;
  }
  Ref held = Ref::borrow(self->uniform_buffer);
  auto* buffer = reinterpret_cast<vorn::opengl::UniformBufferObject*>(held.get());
  Ref written = Ref::steal(uniform_buffer_table->buffer_sub_data(buffer, 0, &self->block, sizeof self->block, 0));
  Ref unbound = Ref::steal(written ? uniform_buffer_table->unbind(buffer, 0) : nullptr);
  return unbound ? 0 : -1;
}

// Unless skip_override is set, dispatch_object may route the call to an `update` found on the
// object. When it reports handled, that call's result, or its null, is returned as it is. The
// wrapper passes 1, so a host call reaches the C body directly.
PyObject* update(SkyScatteringUniformBufferObject* self, tensik::Vector3fObject* sun_dir,
                 tensik::Vector3fObject* camera_eye_position, int skip_override) {
  PyObject* sun = sun_dir ? as_object(sun_dir) : Py_None;
  PyObject* camera = camera_eye_position ? as_object(camera_eye_position) : Py_None;
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(self), str_update, reinterpret_cast<void*>(update_wrapper),
                                              result, sun, camera) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.update");
    return result;
  }
  // Passing false refuses None. A null argument was turned into None above, so both pointers are
  // real Vector3f objects past this check.
  if (vorn::check_argument_type(sun, imports.vector3f, "sun_dir", false) < 0 ||
      vorn::check_argument_type(camera, imports.vector3f, "camera_eye_position", false) < 0) {
    VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.update");
    return nullptr;
  }
  // The direction is copied as given and is not normalised, so a caller that wants a unit vector
  // must pass one.
  self->block.sun_dir[0] = sun_dir->x;
  self->block.sun_dir[1] = sun_dir->y;
  self->block.sun_dir[2] = sun_dir->z;
  // The squared length of the eye position. For example, an eye at (0, 0, 7000) gives 49,000,000.
  self->block.cam_height_sqr = camera_eye_position->table->dot(camera_eye_position, camera_eye_position, 0);
  if (upload(self) < 0) {
    VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.update");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Parses both arguments by name or by position and checks their types, then runs the C body with
// skip_override 1.
PyObject* update_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_sun_dir, str_camera_eye_position};
  PyObject* values[2];
  if (vorn::parse_arguments("update", args, kwargs, names, 2, values) < 0 ||
      vorn::check_argument_type(values[0], imports.vector3f, "sun_dir", false) < 0 ||
      vorn::check_argument_type(values[1], imports.vector3f, "camera_eye_position", false) < 0) {
    VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.update");
    return nullptr;
  }
  return update(BlockClass::cast(self), reinterpret_cast<tensik::Vector3fObject*>(values[0]),
                reinterpret_cast<tensik::Vector3fObject*>(values[1]), 1);
}

// Slot 0 of the table. init_classes also publishes it through imports.block_table, so other
// modules can call update without going through Python.
const SkyScatteringUniformBufferTable block_table = {update};

PyMethodDef block_methods[] = {
    {"update", vorn::method(update_wrapper), METH_VARARGS | METH_KEYWORDS,
     "SkyScatteringUniformBuffer.update(self, Vector3f sun_dir, Vector3f camera_eye_position)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------- SkyScattering

// Translucent over what is behind it, the inside of the shell facing the camera, writing depth.
int configure(PyObject* render_state) {
  using calls::assign;
  using calls::str_blending;
  using calls::str_facet_culling;
  // The chain stops at the first failing assignment and returns -1 with that exception pending.
  // Colour blends as src * alpha + dst * (1 - alpha): a shell texel of alpha 0.25 keeps 75% of
  // what is behind it. The stored alpha is the source's own, because the destination alpha factor
  // is zero.
  return assign(render_state, str_blending, str_enabled, PyBool_FromLong(1)) < 0 ||
                 assign(render_state, str_facet_culling, str_enabled, PyBool_FromLong(1)) < 0 ||
                 assign(render_state, str_facet_culling, str_winding_order, PyLong_FromLong(GL_CCW)) < 0 ||
                 assign(render_state, nullptr, str_depth_mask, PyBool_FromLong(1)) < 0 ||
                 assign(render_state, str_blending, str_source_rgb_factor, PyLong_FromLong(GL_SRC_ALPHA)) < 0 ||
                 assign(render_state, str_blending, str_destination_rgb_factor,
                        PyLong_FromLong(GL_ONE_MINUS_SRC_ALPHA)) < 0 ||
                 assign(render_state, str_blending, str_source_alpha_factor, PyLong_FromLong(GL_ONE)) < 0 ||
                 assign(render_state, str_blending, str_destination_alpha_factor, PyLong_FromLong(GL_ZERO)) < 0
             ? -1
             : 0;
}

// The render state is configured before it is stored, so a configuration failure never leaves a
// half-set state in the object. The draw states come last because each one needs the render state,
// its program and the geometry. On failure the members set so far stay set.
int build_shell(SkyScatteringObject* self) {
  using calls::store;
  Ref render_state = Ref::steal(PyObject_CallNoArgs(as_object(imports.render_state)));
  if (!render_state || configure(render_state.get()) < 0) return -1;
  vorn::assign_slot(self->render_state, render_state.get());
  PyObject* program = as_object(imports.program);
  if (store(self->uniform_buffer, PyObject_CallNoArgs(as_object(&BlockClass::type))) < 0 ||
      store(self->outer_program, PyObject_Call(program, outer_program_arguments, nullptr)) < 0 ||
      store(self->inner_program, PyObject_Call(program, inner_program_arguments, nullptr)) < 0 ||
      store(self->geometry, scattering::make_geometry(scattering::atmosphere_radius)) < 0) {
    return -1;
  }
  // Reads the members when it is called, so it sees the program and geometry that were just
  // stored.
  auto draw_state = [self](PyObject* with) {
    return scattering::make_draw_state(self->render_state, with, self->geometry);
  };
  return store(self->inner_draw_state, draw_state(self->inner_program)) < 0 ||
                 store(self->outer_draw_state, draw_state(self->outer_program)) < 0 ||
                 store(self->sun_direction, scattering::make_default_sun()) < 0
             ? -1
             : 0;
}

// Only adds the constructor's traceback entry; build_shell already left the exception pending.
int initialise_shell(SkyScatteringObject* self, PyObject*, PyObject*) {
  if (build_shell(self) < 0) {
    VORN_TRACEBACK("vorn.scene.renderable.sky_scattering.SkyScattering.__cinit__");
    return -1;
  }
  return 0;
}

// The steps of a draw; the ones before a failure stay done.
int draw_steps(SkyScatteringObject* self, PyObject* context, PyObject* scene_state,
               tensik::TransformObject* transform, float id) {
  // The three members are read once here, and those values are used by every step of the draw.
  Ref sun = Ref::borrow(self->sun_direction);
  Ref block = Ref::borrow(self->uniform_buffer);
  Ref geometry = Ref::borrow(self->geometry);
  // The block is refreshed, with the sun direction and the eye from scene_state, before the
  // program is chosen. This means both programs read the current values.
  if (scattering::check_drawable("SkyScattering", sun.get(), block.get(), geometry.get()) < 0 ||
      scattering::refresh_block(sun.get(), scene_state, block.get()) < 0) {
    return -1;
  }
  // Fills `chosen` with one of the two program and draw-state pairs, together with the value
  // set_world passes as the world matrix.
  scattering::Choice chosen;
  if (scattering::choose(scene_state, transform, self->outer_program, self->outer_draw_state, self->inner_program,
                         self->inner_draw_state, chosen) < 0) {
    return -1;
  }
  PyObject* program = chosen.program.get();
  // The blocks are bound before the uniforms are set and the geometry is drawn. Texture unit 0's
  // sampler is then reset to None, and the vertex array is unbound last.
  if (scattering::bind_blocks(program, scene_state, block.get()) < 0 ||
      scattering::set_world(program, chosen.pair.get()) < 0 || scattering::set_id(program, id) < 0 ||
      scattering::draw_geometry(context, geometry.get(), chosen.draw_state.get()) < 0 ||
      calls::texture_units_call(context, calls::str_set_texture_sampler, 0, Py_None) < 0) {
    return -1;
  }
  return scattering::unbind_vertex_array(geometry.get());
}

// The traceback paths of the draw and of the property. Protocol builds the table's draw, the
// Python wrapper and the sun_direction getter and setter from them and from draw_steps.
constexpr char draw_path[] = "vorn.scene.renderable.sky_scattering.SkyScattering.draw";
constexpr char property_path[] = "vorn.scene.renderable.sky_scattering.SkyScattering.sun_direction";
using Protocol = scattering::Protocol<ShellObject, draw_steps, draw_path, property_path, &ShellObject::sun_direction>;

// Slot 0 is the generated draw, which honours host overrides the same way update does.
const SkyScatteringTable shell_table = {Protocol::draw};

PyMethodDef shell_methods[] = {
    {"draw", vorn::method(Protocol::wrapper), METH_VARARGS | METH_KEYWORDS,
     "SkyScattering.draw(self, context, scene_state, Transform transform, float id)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// sun_direction goes through the generated accessors, which read and write the member named in
// Protocol.
PyGetSetDef shell_properties[] = {
    {"sun_direction", Protocol::get_sun, Protocol::set_sun, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------- module

int init_cached_constants(Module& m) {
  // Each tuple holds a vertex shader path, a fragment shader path and None; the inner pair draws
  // the sky seen from inside.
  outer_program_arguments = Py_BuildValue("(ssO)", "sky_scattering\\sky_scattering_vs.glsl",
                                          "sky_scattering\\sky_scattering_fs.glsl", Py_None);
  inner_program_arguments = Py_BuildValue("(ssO)", "sky_scattering\\sky_scattering_inner_vs.glsl",
                                          "sky_scattering\\sky_scattering_inner_fs.glsl", Py_None);
  // Any null here, including a failure in the shared scattering strings, fails the load at this
  // step.
  return outer_program_arguments && inner_program_arguments && scattering::create_strings() == 0 ? 0
                                                                                                  : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_sky_scattering_uniform_buffer =
    "SkyScatteringUniformBuffer()\n"
    "\n"
    "The uniform block of the atmosphere's shaders: its scattering constants, and the sun's direction and\n"
    "the eye's position that update(sun_dir, camera_eye_position) sets each frame. Needs a current GL\n"
    "context; takes no arguments.";
constexpr const char* doc_sky_scattering =
    "SkyScattering()\n"
    "\n"
    "The atmosphere's shell around the Earth, scattering the light from sun_direction (a Vector3f towards\n"
    "the sun), seen from space or from inside it. Queue it with the Earth's placement and before the\n"
    "Earth. Needs a current GL context; takes no arguments.";

// The tables and initialisers are set before the types are readied, and imports.block is pointed
// at this module's class, so the shared scattering code builds and recognises this block type.
int init_classes(Module& m) {
  BlockClass::table = &block_table;
  BlockClass::initialise = initialise_block;
  ShellClass::table = &shell_table;
  ShellClass::initialise = initialise_shell;
  imports.block = &BlockClass::type;
  imports.block_table = &block_table;
  if (vorn::ready<BlockClass>(m, block_path, "SkyScatteringUniformBuffer", sizeof(SkyScatteringUniformBufferObject),
                              block_methods, nullptr, true, nullptr, doc_sky_scattering_uniform_buffer) < 0) {
    return m.fail(__LINE__);
  }
  return vorn::ready<ShellClass>(m, shell_path, "SkyScattering", sizeof(SkyScatteringObject), shell_methods,
                                 shell_properties, true, nullptr, doc_sky_scattering) < 0
             ? m.fail(__LINE__)
             : 0;
}

// The kept tables arrive as untyped pointers and are cast only after the whole list has been
// bound.
int import_classes(Module& m) {
  namespace c = vorn::scene::catalogue;
  const void* vector3f_table = nullptr;
  const void* vertex_array_table = nullptr;
  const void* buffer_table = nullptr;
  // In load order; only some are used, the rest are bound so that a mismatch stops the load.
  const vorn::ClassBinding classes[] = {
      c::vector2, c::quaternionf, c::matrix4f, c::vector3f.keep(&imports.vector3f, &vector3f_table), c::vector4f,
      c::vector4, c::quaternion, c::matrix4, c::vector3, c::transform.keep(&imports.transform), c::double_single,
      c::vector4ds, c::vector3ds, c::matrix4ds.keep(&imports.matrix4ds), c::blending, c::color_mask, c::depth_range,
      c::depth_test, c::facet_culling, c::primitive_restart, c::rectanglei, c::scissor_test, c::stencil_test_face,
      c::stencil_test, c::render_state.keep(&imports.render_state), c::vertex_buffer, c::element_store,
      c::int_element_store, c::vertex_description, c::vertex_attribute,
      c::vertex_array.keep(&imports.vertex_array, &vertex_array_table), c::glsl_message, c::shader, c::vector2f,
      c::uniform, c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform, c::mat4_uniform,
      c::uniform_buffer.keep(&uniform_buffer_class, &buffer_table), c::uniform_block, c::uniform_block_member,
      c::shader_attribute, c::program.keep(&imports.program), c::draw_state.keep(&imports.draw_state), c::texture,
      c::texture_2d, c::texture_array_2d, c::texture_parameter_2d, c::texture_parameters_2d, c::texture_units,
      c::texture_unit, c::texture_sampler, c::clipped_ball_vertex_buffer,
      c::clipped_ball_geometry.keep(&imports.geometry),
  };
  // Pins the number of bindings, so a change to the list has to be made on purpose.
  static_assert(std::size(classes) == 57);
  // Any binding that fails, such as a size mismatch, stops the load before any table below is
  // read.
  if (vorn::import_classes(classes) < 0) return m.fail(__LINE__);
  imports.vector3f_table = static_cast<const tensik::Vector3fTable*>(vector3f_table);
  imports.vertex_array_table = static_cast<const vorn::opengl::VertexArrayTable*>(vertex_array_table);
  uniform_buffer_table = static_cast<const vorn::opengl::UniformBufferTable*>(buffer_table);
  return 0;
}

// The other functions are bound only so that the load fails if any of them is missing.
int import_functions(Module& m) {
  namespace c = vorn::opengl::catalogue;
  void* to_matrix4ds = nullptr;
  // Only to_matrix4ds is called.
  const vorn::FunctionBinding functions[] = {
      c::to_double_single3, c::to_matrix4ds.keep(&to_matrix4ds), c::create_glsl_message_from_string,
      c::create_uniform_from_type, c::create_uniform_block_member, c::value_labels,
  };
  if (vorn::import_functions(functions) < 0) return m.fail(__LINE__);
  // Recast from the untyped slot to the function type that the shared scattering code calls.
  imports.to_matrix4ds = reinterpret_cast<tensik::ToMatrix4ds>(to_matrix4ds);
  return 0;
}

// Imports the texture presets and the resource module (unused here, kept as module attributes like the
// Earth's), then registers the block's declaration under "<module name>.sky_scattering_uniform_block" and
// the scattering library "atmosphere.glsl" that the shell's and the Earth's shaders include.
int body(Module& m) {
  // Each import_from stores the name in the module's dict; later steps read GlslReferenceInclude
  // back from that dict.
  if (vorn::import_from(m, "vorn.opengl.texture", calls::str_texture_parameters) < 0) return m.fail(__LINE__);
  if (vorn::import_from(m, "vorn", calls::str_resource) < 0) return m.fail(__LINE__);
  if (vorn::import_from(m, "vorn.opengl.glsl.shader", str_glsl_reference_include) < 0) return m.fail(__LINE__);
  // The declaration becomes the module global sky_scattering_uniform_block, which the next steps
  // read back.
  Ref text = Ref::steal(PyUnicode_FromString(block_declaration));
  if (!text || PyDict_SetItem(m.dict(), str_block_global, text.get()) < 0) return m.fail(__LINE__);
  Ref module_name = Ref::steal(PyObject_GetItem(m.dict(), str_name));
  // For example, a module named "vorn.scene.renderable.sky_scattering" gives
  // "vorn.scene.renderable.sky_scattering.sky_scattering_uniform_block".
  Ref include_name = Ref::steal(module_name ? PyObject_CallMethod(str_include_name_format, "format", "OO",
                                                                  module_name.get(), str_block_global)
                                            : nullptr);
  // Each step runs only when the one before produced a value. A null anywhere falls through to the
  // single failure below with its exception pending.
  Ref include = Ref::steal(include_name ? PyObject_GetItem(m.dict(), str_glsl_reference_include) : nullptr);
  Ref registered = Ref::steal(include ? PyObject_GetItem(m.dict(), str_block_global) : nullptr);
  PyObject* arguments[] = {include.get(), include_name.get(), registered.get()};
  // Calls GlslReferenceInclude.add_include_text(include_name, text). arguments[0] is the object
  // whose method is looked up.
  Ref result = Ref::steal(registered ? PyObject_VectorcallMethod(str_add_include_text, arguments,
                                                                  3, nullptr)
                                     : nullptr);
  // The shared atmosphere library is registered only after the block's include succeeds.
  if (!result ||
      vorn::opengl::register_include_text(vorn::scene::atmosphere_include_name,
                                          vorn::scene::atmosphere_include_text) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// m_size -1: the module keeps its state in the globals above, not in per-module memory.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "sky_scattering",
                          "The atmosphere's shell, seen from space or from inside it.",
                          -1, nullptr};

// module_state.load runs these steps; every step that fails reports through m.fail with its own
// line.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.renderable.sky_scattering",
    .source_path = "vorn\\scene\\renderable\\sky_scattering.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = import_functions,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

// Python finds this entry point by the module's last name, "sky_scattering".
PyMODINIT_FUNC PyInit_sky_scattering() { return module_state.load(); }
