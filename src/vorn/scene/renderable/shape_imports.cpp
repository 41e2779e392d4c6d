/*
 * Binds, in a fixed order, the classes and native functions a shape-renderable module depends on,
 * and keeps pointers to the few its class uses. import_classes walks the family list, binding
 * Transform either last or right after DrawState as the description asks. It then copies the
 * captured tables into their typed holders, binds the module's geometry classes, keeping the one
 * at geometry_index as the constructor's class, and fills the draw calls' fast paths.
 * import_functions binds the native functions and keeps only to_matrix4ds. All of this is written
 * once while the module loads and only read by the class afterwards.
 */
#include "vorn/scene/renderable/shape_imports.hpp"

#include <iterator>

#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape::imports {

// Filled by the `.keep(...)` entries of the family list as each class binds; null until
// import_classes has run.
PyTypeObject* program = nullptr;
PyTypeObject* render_state = nullptr;
PyTypeObject* draw_state = nullptr;
ImportedClass<opengl::VertexArrayTable> vertex_array;
PyTypeObject* vector4f = nullptr;
PyTypeObject* transform = nullptr;
PyTypeObject* matrix4ds = nullptr;
PyTypeObject* geometry = nullptr;
PyTypeObject* matrix4 = nullptr;
ImportedClass<tensik::Matrix4fTable> matrix4f;
PyTypeObject* mat4_uniform = nullptr;
tensik::ToMatrix4ds to_matrix4ds = nullptr;

namespace {

namespace c = opengl::catalogue;

const void* vertex_array_table;
const void* matrix4f_table;
PyTypeObject* uniform;        // for the descriptor of its `value`
PyTypeObject* uniform_block;  // for its method `bind`
// Not part of the family list: it is only handed to calls::fast_paths.
LazyClass context{c::context.module, c::context.name, c::context.size};

// The family's classes in load order, Transform last; most are bound only so that a mismatch stops the
// load.
const ClassImport family[] = {
    c::vector2, c::vector4, c::vector3, c::quaternion, c::matrix4.keep(&matrix4), c::quaternionf,
    c::matrix4f.keep(&matrix4f.type, &matrix4f_table), c::vector3f, c::vector4f.keep(&vector4f), c::blending,
    c::color_mask, c::depth_range, c::depth_test, c::facet_culling, c::primitive_restart, c::rectanglei,
    c::scissor_test, c::stencil_test_face, c::stencil_test, c::render_state.keep(&render_state), c::vertex_buffer,
    c::element_store, c::int_element_store, c::vertex_description, c::vertex_attribute,
    c::vertex_array.keep(&vertex_array.type, &vertex_array_table), c::glsl_message, c::shader, c::vector2f,
    c::uniform.keep(&uniform), c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform,
    c::mat4_uniform.keep(&mat4_uniform), c::uniform_buffer, c::uniform_block.keep(&uniform_block),
    c::uniform_block_member, c::shader_attribute, c::program.keep(&program), c::draw_state.keep(&draw_state),
    c::double_single, c::vector4ds, c::vector3ds, c::matrix4ds.keep(&matrix4ds), c::transform.keep(&transform),
};
// The two positions below depend on this length: DrawState sits at index 41 and Transform at 46,
// so any change to the list must keep them in step.
static_assert(std::size(family) == 47);
constexpr std::size_t draw_state_position = 41;
constexpr std::size_t transform_position = 46;

// Binds one class; -1 with an exception pending.
int bind(const ClassImport& item) { return vorn::import_classes({&item, 1}); }

}  // namespace

// With transform_after_draw_state set (SensorVolume), i = 41 binds DrawState and then Transform,
// and i = 46 is skipped, so Transform is bound exactly once either way.
int import_classes(Module& m) {
  for (std::size_t i = 0; i < std::size(family); ++i) {
    // The sensor volume binds Transform right after DrawState.
    if (i == transform_position && description.transform_after_draw_state) continue;
    if (bind(family[i]) < 0) return m.fail(__LINE__);
    if (i == draw_state_position && description.transform_after_draw_state && bind(family[transform_position]) < 0) {
      return m.fail(__LINE__);
    }
  }
  // Assigned only after the loop, because the tables are captured by the binds above.
  vertex_array.table = static_cast<const opengl::VertexArrayTable*>(vertex_array_table);
  matrix4f.table = static_cast<const tensik::Matrix4fTable*>(matrix4f_table);
  // Only the entry at geometry_index writes into `geometry`: for SensorVolume that is index 1, the
  // mesh class. The cone vertex buffer at 0 is bound only for its check. The copy `item` leaves
  // the description's list untouched.
  for (std::size_t i = 0; i < description.geometry_classes.size(); ++i) {
    ClassImport item = description.geometry_classes[i];
    if (i == description.geometry_index) item.type = &geometry;
    if (bind(item) < 0) return m.fail(__LINE__);
  }
  // What the draw assigns and calls by name, as the defining classes hold it.
  calls::fast_paths = {.program = program, .context = &context};
  // A missing descriptor fails the load, so the fast paths never run half filled.
  if (!(calls::fast_paths.uniform_value = class_descriptor(uniform, "value")) ||
      !(calls::fast_paths.block_bind = class_descriptor(uniform_block, "bind"))) {
    return m.fail(__LINE__);
  }
  return 0;
}

int import_functions(Module& m) {
  void* address = nullptr;
  // Only to_matrix4ds is called; the others are bound so that a mismatch stops the load.
  const FunctionBinding functions[] = {
      c::create_glsl_message_from_string, c::value_labels, c::create_uniform_from_type, c::create_uniform_block_member,
      c::to_double_single3, c::to_matrix4ds.keep(&address),
  };
  if (vorn::import_functions(functions) < 0) return m.fail(__LINE__);
  // The only kept address, cast to its function type for WorldHalves' conversion.
  to_matrix4ds = reinterpret_cast<tensik::ToMatrix4ds>(address);
  return 0;
}

}  // namespace vorn::scene::renderable::shape::imports
