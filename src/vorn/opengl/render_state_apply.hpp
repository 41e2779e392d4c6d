// Render-state settings as GL holds them: read from GL, taken from a RenderState, applied by changing only
// the settings that differ, and forced. One list of the settings serves all four. Part of the context module.
#pragma once
#include <Python.h>

#include "vorn/opengl/context.hpp"
#include "vorn/opengl/render_state.hpp"

namespace vorn::opengl {

// The component classes of vorn.opengl.render_state, as imported by the context module.
struct RenderStateClasses {
  PyTypeObject* render_state;
  PyTypeObject* primitive_restart;
  PyTypeObject* facet_culling;
  PyTypeObject* scissor_test;
  PyTypeObject* stencil_test;
  PyTypeObject* stencil_test_face;
  PyTypeObject* depth_test;
  PyTypeObject* depth_range;
  PyTypeObject* color_mask;
  PyTypeObject* blending;
};

// The current GL settings (needs a current context).
AppliedRenderState read_gl_render_state();

// The settings a render state asks for; -1 with TypeError when one of its components is missing (a
// render state emptied by the cycle collector).
int settings_of(const RenderStateObject* render_state, const RenderStateClasses& classes, AppliedRenderState& out);

// Makes GL hold `desired`, calling GL only for what differs from `applied`, which then equals `desired`.
void apply_settings(const AppliedRenderState& desired, AppliedRenderState& applied);

// Makes GL hold `settings` whatever it held before, each setting with its buffer-wide call (blending and
// colour writes for every draw buffer).
void force_settings(const AppliedRenderState& settings);

// `merged` takes each setting of `now` that differs from `vorn`'s.
void keep_changed_settings(AppliedRenderState& merged, const AppliedRenderState& now, const AppliedRenderState& vorn);

}  // namespace vorn::opengl
