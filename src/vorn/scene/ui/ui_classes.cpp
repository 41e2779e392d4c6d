/*
 * Builds the ordered list of class bindings for either the window module or the pane-stack module
 * and passes it to import_classes. Bindings made with keep write the bound type into the caller's
 * UiClasses as they are bound. The two lists differ only in where Rectanglef and Rectanglei sit
 * and in the three pane-stack classes at the end, so each module receives the same set of members
 * in `kept` apart from those three.
 */
#include "vorn/scene/ui/ui_classes.hpp"

#include <vector>

#include "vorn/scene/load_catalogue.hpp"

namespace vorn::scene::ui {

int import_ui_classes(UiModule module, UiClasses& kept) {
  namespace c = catalogue;
  const bool pane_stack = module == UiModule::pane_stack;
  // One Rectanglef binding, made once, so that whichever of its two positions the module uses,
  // kept.rectanglef is filled.
  const ClassBinding rectanglef = c::rectanglef.keep(&kept.rectanglef);
  std::vector<ClassBinding> list;
  // The first slot is the kept Rectanglef for the pane stack and Rectanglei for the window module.
  list.push_back(pane_stack ? rectanglef : c::rectanglei);
  list.insert(list.end(), {
      c::vector2, c::vector4, c::vector3, c::quaternion, c::matrix4, c::quaternionf, c::matrix4f,
      c::vector3f.keep(&kept.quad.vector3f), c::vector4f.keep(&kept.vector4f),
  });
  // The pane stack's Rectanglei comes after the vectors, so each list binds Rectanglei exactly
  // once.
  if (pane_stack) list.push_back(c::rectanglei);
  list.insert(list.end(), {
      c::blending.keep(&kept.quad.blending), c::color_mask, c::depth_range.keep(&kept.quad.depth_range), c::depth_test,
      c::facet_culling, c::primitive_restart, c::scissor_test, c::stencil_test_face, c::stencil_test,
      c::render_state.keep(&kept.quad.render_state), c::texture, c::texture_2d,
      c::texture_array_2d.keep(&kept.texture_array_2d), c::texture_parameter_2d, c::texture_parameters_2d,
      c::texture_units, c::texture_unit, c::texture_sampler, c::clear_state, c::vertex_buffer, c::element_store,
      c::int_element_store, c::vertex_description.keep(&kept.quad.vertex_description),
      c::vertex_attribute.keep(&kept.quad.vertex_attribute), c::vertex_array.keep(&kept.quad.vertex_array),
      c::glsl_message, c::shader, c::vector2f.keep(&kept.vector2f), c::uniform, c::float_uniform, c::int_uniform,
      c::vec2_uniform, c::vec3_uniform, c::vec4_uniform, c::mat4_uniform, c::uniform_buffer, c::uniform_block,
      c::uniform_block_member, c::shader_attribute, c::program.keep(&kept.quad.program),
      c::draw_state.keep(&kept.quad.draw_state),
  });
  // The window module binds Rectanglef here, after DrawState, which again gives one Rectanglef per
  // list.
  if (!pane_stack) list.push_back(rectanglef);
  list.insert(list.end(), {
      c::scene_state.keep(&kept.scene_state), c::context.keep(&kept.context),
      c::pos_vertex_buffer.keep(&kept.quad.pos_vertex_buffer), c::pos_col_vertex_buffer, c::pos_nor_tex_vertex_buffer,
      c::sprite, c::sprite_atlas, c::glyph, c::glyph_line, c::bitmap_font,
      c::dynamic_sprite_vertex_buffer.keep(&kept.sprite_buffer), c::billboard_pass.keep(&kept.billboard_pass),
      c::mouse_state.keep(&kept.mouse_state),
  });
  // Only the pane stack binds these, so a window module's UiClasses keeps window, camera and
  // back_buffer null.
  if (pane_stack) {
    list.insert(list.end(), {
        c::window.keep(&kept.window), c::camera.keep(&kept.camera), c::back_buffer.keep(&kept.back_buffer),
    });
  }
  // The order of `list` is the order of binding, so moving an entry changes which class each
  // position must match.
  return import_classes(list);
}

}  // namespace vorn::scene::ui
