// vorn.scene.sprites.billboard_pass: screen-aligned sprites and text glyphs, placed at projected points
// of the scene and drawn in one depth-sorted batch of GL points that the program widens into quads.
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {

namespace imports {
PyTypeObject* program = nullptr;
PyTypeObject* render_state = nullptr;
PyTypeObject* draw_state = nullptr;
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
PyObject* builtins[std::size(builtin_names)];

int init_cached_builtins(Module& m) {
  for (std::size_t i = 0; i < std::size(builtin_names); ++i) {
    builtins[i] = PyObject_GetAttrString(m.builtins(), builtin_names[i]);
    if (!builtins[i]) {
      PyErr_Format(PyExc_NameError, "name '%s' is not defined", builtin_names[i]);
      return m.fail(__LINE__);
    }
  }
  return 0;
}

int init_cached_constants(Module& m) {
  if (init_pass_constants(m) < 0 || init_placement_strings(m) < 0) return -1;
  return 0;
}

int init_classes(Module& m) {
  if (ready_sprite_vertex_buffer(m) < 0 || ready_billboard_pass(m) < 0) return -1;
  return 0;
}

// The classes bound at load, in order, each size-checked and its table fetched when it has one. The
// module's operations use the ones whose type or table is kept; the others are bound so that a mismatch
// with the modules the pass works with stops the load.
int import_classes(Module& m) {
  namespace c = catalogue;
  static const void* vertex_description_table;
  static const void* vertex_array_table;
  const ClassBinding bindings[] = {
      c::glsl_message, c::shader, c::vector2f.keep(&imports::vector2f), c::vector2.keep(&imports::vector2),
      c::vector4f.keep(&imports::vector4f), c::vector4, c::vector3.keep(&imports::vector3), c::quaternion,
      c::matrix4.keep(&imports::matrix4), c::quaternionf, c::matrix4f, c::vector3f, c::uniform, c::float_uniform,
      c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform, c::mat4_uniform, c::uniform_buffer,
      c::uniform_block, c::uniform_block_member, c::shader_attribute, c::program.keep(&imports::program), c::blending,
      c::color_mask, c::depth_range, c::depth_test, c::facet_culling, c::primitive_restart, c::rectanglei,
      c::scissor_test, c::stencil_test_face, c::stencil_test, c::render_state.keep(&imports::render_state),
      c::element_store, c::int_element_store,
      c::vertex_description.keep(&imports::vertex_description.type, &vertex_description_table),
      c::vertex_attribute.keep(&imports::vertex_attribute),
      c::vertex_array.keep(&imports::vertex_array.type, &vertex_array_table), c::draw_state.keep(&imports::draw_state),
      c::texture, c::texture_2d, c::texture_array_2d, c::texture_parameter_2d, c::texture_parameters_2d,
      c::texture_units, c::texture_unit, c::texture_sampler.keep(&imports::texture_sampler),
      c::sprite.keep(&imports::sprite), c::sprite_atlas, c::glyph, c::glyph_line.keep(&imports::glyph_line),
      c::bitmap_font,
  };
  static_assert(std::size(bindings) == 54);
  // Placement reads the package's own cameras and viewport rectangles directly.
  const ClassBinding direct_reads[] = {c::rectanglef.keep(&imports::rectanglef), c::camera.keep(&imports::camera)};
  if (vorn::import_classes(bindings) < 0 || vorn::import_classes(direct_reads) < 0) return m.fail(__LINE__);
  imports::vertex_description.table = static_cast<const opengl::VertexDescriptionTable*>(vertex_description_table);
  imports::vertex_array.table = static_cast<const opengl::VertexArrayTable*>(vertex_array_table);
  return 0;
}

int body(Module&) {
  depth_order = drawn_before;
  return 0;
}

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "billboard_pass", nullptr, -1, nullptr};

const ModuleDefinition module_definition{
    .dotted_name = module_name,
    .source_path = "vorn\\scene\\sprites\\billboard_pass.cpp",
    .definition = &definition,
    .strings = {},
    .init_cached_builtins = init_cached_builtins,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = opengl::import_enum_map_step,
    .import_functions = opengl::import_drawing_functions_step,
    .body = body,
    .after_test = ready_raw_view,
};
Module module_state{module_definition};

}  // namespace
}  // namespace vorn::scene::billboard

PyMODINIT_FUNC PyInit_billboard_pass() { return vorn::scene::billboard::module_state.load(); }
