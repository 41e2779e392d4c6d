// vorn.scene.renderable.earth: Earth, the textured WGS-84 ellipsoid seen through the atmosphere. Loading it
// loads vorn.scene.renderable.sky_scattering, whose block class it owns one instance of.
#include "vorn/scene/renderable/earth.hpp"

#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"
#include "vorn/scene/renderable/scattering_renderable.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::scene::renderable::EarthObject;
using vorn::scene::renderable::EarthTable;
namespace calls = vorn::scene::renderable::calls;
namespace scattering = vorn::scene::renderable::scattering;
using scattering::imports;

using EarthClass =
    vorn::ExtensionClass<EarthObject, &EarthObject::render_state, &EarthObject::inner_draw_state,
                         &EarthObject::outer_draw_state, &EarthObject::inner_program, &EarthObject::outer_program,
                         &EarthObject::day_texture, &EarthObject::night_texture, &EarthObject::day_sampler,
                         &EarthObject::night_sampler, &EarthObject::geometry, &EarthObject::uniform_buffer,
                         &EarthObject::sun_direction>;

// Filled from the strings table below; they name RenderState attributes that configure sets, the
// two sampler uniforms that draw_steps sets, and the two image paths that build loads.
PyObject* str_enabled;
PyObject* str_winding_order;
PyObject* str_depth_mask;
PyObject* str_depth_clamp_enabled;
PyObject* str_in_texture1;
PyObject* str_in_texture2;
PyObject* str_day_image;
PyObject* str_night_image;
// Built once in init_cached_constants and reused by every construction: build calls the program
// class with the two program tuples, and the sampler class twice with sampler_arguments.
PyObject* outer_program_arguments;
PyObject* inner_program_arguments;
PyObject* sampler_arguments;  // the samplers of both units: trilinear, repeating in longitude, anisotropic

// Pairs each cached pointer with its text; the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_enabled, "enabled"),
    vorn::identifier(&str_winding_order, "winding_order"),
    vorn::identifier(&str_depth_mask, "depth_mask"),
    vorn::identifier(&str_depth_clamp_enabled, "depth_clamp_enabled"),
    vorn::identifier(&str_in_texture1, "in_texture1"),
    vorn::identifier(&str_in_texture2, "in_texture2"),
    vorn::plain_text(&str_day_image, "earth\\day_8192.png"),
    vorn::plain_text(&str_night_image, "earth\\night_8192.png"),
    {},
};

// Set through keep() in import_classes. build calls texture_sampler_class directly and hands
// texture2d_class to load_texture.
PyTypeObject* texture2d_class;
PyTypeObject* texture_sampler_class;

// Lets the imported classes, held as void* or PyTypeObject*, be passed where a callable PyObject*
// is expected.
PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// ---------------------------------------------------------------------------------------------- construction

// Opaque, clockwise front faces culled from behind, writing depth, clamped rather than clipped in depth.
int configure(PyObject* render_state) {
  using calls::assign;
  // The || chain stops at the first assignment that fails, so the later properties stay unset and
  // -1 is returned. The first three go through the blending and facet_culling groups named in the
  // second argument; the last two pass nullptr there.
  return assign(render_state, calls::str_blending, str_enabled, PyBool_FromLong(0)) < 0 ||
                 assign(render_state, calls::str_facet_culling, str_enabled, PyBool_FromLong(1)) < 0 ||
                 assign(render_state, calls::str_facet_culling, str_winding_order, PyLong_FromLong(GL_CW)) < 0 ||
                 assign(render_state, nullptr, str_depth_mask, PyBool_FromLong(1)) < 0 ||
                 assign(render_state, nullptr, str_depth_clamp_enabled, PyBool_FromLong(1)) < 0
             ? -1
             : 0;
}

// The order matters: render_state, the programs and the geometry must be stored before the
// draw-state lambda reads them from self. On any failure, -1 is returned and the members stored so
// far keep their new values.
int build(EarthObject* self) {
  using calls::store;
  Ref render_state = Ref::steal(PyObject_CallNoArgs(as_object(imports.render_state)));
  // Configured before it is put on self, so a failed configuration leaves self->render_state
  // untouched.
  if (!render_state || configure(render_state.get()) < 0) return -1;
  vorn::assign_slot(self->render_state, render_state.get());
  PyObject* program = as_object(imports.program);
  // A negative result from store stops the chain, so a failed outer program also skips the inner
  // program and the geometry.
  if (store(self->outer_program, PyObject_Call(program, outer_program_arguments, nullptr)) < 0 ||
      store(self->inner_program, PyObject_Call(program, inner_program_arguments, nullptr)) < 0 ||
      store(self->geometry, scattering::make_geometry(scattering::earth_radius)) < 0) {
    return -1;
  }
  // Both draw states share the one render state and geometry and differ only in their program.
  auto draw_state = [self](PyObject* with) {
    return scattering::make_draw_state(self->render_state, with, self->geometry);
  };
  // load_texture is given the module because it finds the resource module and the texture presets
  // as module attributes, which body sets up.
  Module& module = vorn::this_module();
  PyObject* sampler = as_object(texture_sampler_class);
  // The day and night samplers are two separate objects built from the same arguments, one for
  // each texture unit.
  return store(self->inner_draw_state, draw_state(self->inner_program)) < 0 ||
                 store(self->outer_draw_state, draw_state(self->outer_program)) < 0 ||
                 store(self->day_texture, calls::load_texture(module, texture2d_class, str_day_image)) < 0 ||
                 store(self->night_texture, calls::load_texture(module, texture2d_class, str_night_image)) < 0 ||
                 store(self->day_sampler, PyObject_Call(sampler, sampler_arguments, nullptr)) < 0 ||
                 store(self->night_sampler, PyObject_Call(sampler, sampler_arguments, nullptr)) < 0 ||
                 store(self->uniform_buffer, PyObject_CallNoArgs(as_object(imports.block))) < 0 ||
                 store(self->sun_direction, scattering::make_default_sun()) < 0
             ? -1
             : 0;
}

// Earth takes no arguments, so args and kwargs are ignored. A failure is reported under the
// __cinit__ path and returns -1.
int initialise(EarthObject* self, PyObject*, PyObject*) {
  if (build(self) < 0) {
    VORN_TRACEBACK("vorn.scene.renderable.earth.Earth.__cinit__");
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------- draw

int bind_unit(PyObject* context, long unit, PyObject* sampler, PyObject* texture) {
  // Strong references keep both objects alive during the calls, even if those calls rebind the
  // members they came from. The sampler is set before the texture, and a failed sampler call skips
  // the texture.
  Ref held_sampler = Ref::borrow(sampler);
  Ref held_texture = Ref::borrow(texture);
  return calls::texture_units_call(context, calls::str_set_texture_sampler, unit, held_sampler.get()) < 0
             ? -1
             : calls::texture_units_call(context, calls::str_set_texture, unit, held_texture.get());
}

// The steps of a draw; the ones before a failure stay done.
int draw_steps(EarthObject* self, PyObject* context, PyObject* scene_state, tensik::TransformObject* transform,
               float id) {
  // Holding these three in Refs keeps them alive across the steps below, even if sun_direction is
  // reassigned from Python while a step runs.
  Ref sun = Ref::borrow(self->sun_direction);
  Ref block = Ref::borrow(self->uniform_buffer);
  Ref geometry = Ref::borrow(self->geometry);
  // The day image goes to unit 0 and the night image to unit 1. These units match the 0 and 1
  // given to in_texture1 and in_texture2 further down.
  if (scattering::check_drawable("Earth", sun.get(), block.get(), geometry.get()) < 0 ||
      scattering::refresh_block(sun.get(), scene_state, block.get()) < 0 ||
      bind_unit(context, 0, self->day_sampler, self->day_texture) < 0 ||
      bind_unit(context, 1, self->night_sampler, self->night_texture) < 0) {
    return -1;
  }
  // choose fills chosen with either the outer or the inner program, its matching draw state, and
  // the pair later passed to set_world.
  scattering::Choice chosen;
  if (scattering::choose(scene_state, transform, self->outer_program, self->outer_draw_state, self->inner_program,
                         self->inner_draw_state, chosen) < 0) {
    return -1;
  }
  PyObject* program = chosen.program.get();
  // Uniforms are set only after choose, because they go to whichever program it picked. Once
  // drawn, both units' samplers are reset to None; a failed draw skips that reset and leaves them
  // bound.
  if (scattering::bind_blocks(program, scene_state, block.get()) < 0 ||
      scattering::set_world(program, chosen.pair.get()) < 0 || calls::set_uniform(program, str_in_texture1, 0L) < 0 ||
      calls::set_uniform(program, str_in_texture2, 1L) < 0 || scattering::set_id(program, id) < 0 ||
      scattering::draw_geometry(context, geometry.get(), chosen.draw_state.get()) < 0 ||
      calls::texture_units_call(context, calls::str_set_texture_sampler, 0, Py_None) < 0 ||
      calls::texture_units_call(context, calls::str_set_texture_sampler, 1, Py_None) < 0) {
    return -1;
  }
  // The last step; its result is the result of the whole draw.
  return scattering::unbind_vertex_array(geometry.get());
}

// Names that Protocol uses in tracebacks for draw and for the sun_direction property.
constexpr char draw_path[] = "vorn.scene.renderable.earth.Earth.draw";
constexpr char property_path[] = "vorn.scene.renderable.earth.Earth.sun_direction";
using Protocol = scattering::Protocol<EarthObject, draw_steps, draw_path, property_path, &EarthObject::sun_direction>;

// Slot 0 of EarthTable, the C-level draw.
const EarthTable table = {Protocol::draw};

// The Python-visible draw goes through Protocol::wrapper. Pickling is refused, and the null record
// ends the table.
PyMethodDef methods[] = {
    {"draw", vorn::method(Protocol::wrapper), METH_VARARGS | METH_KEYWORDS,
     "Earth.draw(self, context, scene_state, Transform transform, float id)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Reads and writes go through Protocol, which is bound to the EarthObject::sun_direction member.
PyGetSetDef properties[] = {
    {"sun_direction", Protocol::get_sun, Protocol::set_sun, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------- module

int init_cached_constants(Module& m) {
  // The vertex shader path, the fragment shader path, and None as the third argument of the
  // program class.
  outer_program_arguments =
      Py_BuildValue("(ssO)", "earth\\earth_from_space_vs.glsl", "earth\\earth_from_space_fs.glsl", Py_None);
  inner_program_arguments =
      Py_BuildValue("(ssO)", "earth\\earth_from_sky_vs.glsl", "earth\\earth_from_sky_fs.glsl", Py_None);
  // GL_CLAMP in latitude, which the sampler takes as clamping to the edge.
  sampler_arguments = Py_BuildValue("(IIIId)", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP, 8.0);
  // A null tuple or a failure in create_strings fails the load, with the source line passed to
  // fail.
  return outer_program_arguments && inner_program_arguments && sampler_arguments && scattering::create_strings() == 0
             ? 0
             : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_earth =
    "Earth()\n"
    "\n"
    "The Earth's ellipsoid (equatorial radius 6378.137 km, polar 6356.752 km) at the origin, with its day\n"
    "image on the lit side and its city lights on the dark one, lit from sun_direction (a Vector3f\n"
    "towards the sun). Queue it with the identity Transform and a pick identifier. Needs a current GL\n"
    "context; takes no arguments.";

// The table and initialise are installed on EarthClass before ready registers the class, so every
// instance gets both.
int init_classes(Module& m) {
  EarthClass::table = &table;
  EarthClass::initialise = initialise;
  return vorn::ready<EarthClass>(m, "vorn.scene.renderable.earth.Earth", "Earth", sizeof(EarthObject), methods,
                                 properties, true, nullptr, doc_earth) < 0
             ? m.fail(__LINE__)
             : 0;
}

int import_classes(Module& m) {
  namespace c = vorn::scene::catalogue;
  // Filled through keep() during import_classes and cast to their typed pointers only after the
  // import succeeds.
  const void* vector3f_table = nullptr;
  const void* vertex_array_table = nullptr;
  const void* block_table = nullptr;
  // In load order; only some are used, the rest are bound so that a mismatch stops the load.
  const vorn::ClassBinding classes[] = {
      c::vector2, c::quaternionf, c::matrix4f, c::vector3f.keep(&imports.vector3f, &vector3f_table), c::vector4f,
      c::vector4, c::quaternion, c::matrix4, c::vector3, c::transform.keep(&imports.transform), c::blending,
      c::color_mask, c::depth_range, c::depth_test, c::facet_culling, c::primitive_restart, c::rectanglei,
      c::scissor_test, c::stencil_test_face, c::stencil_test, c::render_state.keep(&imports.render_state),
      c::vertex_buffer, c::element_store, c::int_element_store, c::vertex_description, c::vertex_attribute,
      c::vertex_array.keep(&imports.vertex_array, &vertex_array_table), c::glsl_message, c::shader, c::vector2f,
      c::uniform, c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform, c::mat4_uniform,
      c::uniform_buffer, c::uniform_block, c::uniform_block_member, c::shader_attribute,
      c::program.keep(&imports.program), c::draw_state.keep(&imports.draw_state), c::texture,
      c::texture_2d.keep(&texture2d_class), c::texture_array_2d, c::texture_parameter_2d, c::texture_parameters_2d,
      c::texture_units, c::texture_unit, c::texture_sampler.keep(&texture_sampler_class), c::double_single,
      c::vector4ds, c::vector3ds, c::matrix4ds.keep(&imports.matrix4ds), c::clipped_ball_vertex_buffer,
      c::clipped_ball_geometry.keep(&imports.geometry),
      c::sky_scattering_uniform_buffer.keep(&imports.block, &block_table), c::sky_scattering,
  };
  // Fails the build if entries are added or removed without updating the count of 59.
  static_assert(std::size(classes) == 59);
  if (vorn::import_classes(classes) < 0) return m.fail(__LINE__);
  // The casts come after the import check because the tables are only filled by a successful
  // import.
  imports.vector3f_table = static_cast<const tensik::Vector3fTable*>(vector3f_table);
  imports.vertex_array_table = static_cast<const vorn::opengl::VertexArrayTable*>(vertex_array_table);
  imports.block_table = static_cast<const vorn::scene::renderable::SkyScatteringUniformBufferTable*>(block_table);
  return 0;
}

int import_functions(Module& m) {
  namespace c = vorn::opengl::catalogue;
  // Receives the imported function's address through keep().
  void* to_matrix4ds = nullptr;
  // Only to_matrix4ds is called.
  const vorn::FunctionBinding functions[] = {
      c::create_glsl_message_from_string, c::value_labels, c::create_uniform_from_type, c::create_uniform_block_member,
      c::to_double_single3, c::to_matrix4ds.keep(&to_matrix4ds),
  };
  if (vorn::import_functions(functions) < 0) return m.fail(__LINE__);
  // Cast to its typed signature only after the import has succeeded.
  imports.to_matrix4ds = reinterpret_cast<tensik::ToMatrix4ds>(to_matrix4ds);
  return 0;
}

// The texture presets and the resource module as module attributes: construction looks both up there.
int body(Module& m) {
  // Copies the texture parameter presets from vorn.opengl.texture and the resource module from
  // vorn onto this module. Either one failing fails the load.
  return vorn::import_from(m, "vorn.opengl.texture", calls::str_texture_parameters) < 0 ||
                 vorn::import_from(m, "vorn", calls::str_resource) < 0
             ? m.fail(__LINE__)
             : 0;
}

// Size -1: the module keeps its state in globals rather than in per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "earth",
                          "The Earth ellipsoid with its day and city-light images, lit through the air.",
                          -1, nullptr};

// Gathers the strings and step functions that module_state.load runs to build the module.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.renderable.earth",
    .source_path = "vorn\\scene\\renderable\\earth.cpp",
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

// The module's entry point; it returns whatever module_state.load returns.
PyMODINIT_FUNC PyInit_earth() { return module_state.load(); }
