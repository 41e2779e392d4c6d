#include "vorn/opengl/render_state_apply.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorn::opengl {

namespace {

std::int32_t enabled(GLenum capability) { return glIsEnabled(capability) ? 1 : 0; }

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

GLenum enumeration(GLenum name) { return static_cast<GLenum>(integer(name)); }

void toggle(GLenum capability, std::int32_t on) { on ? glEnable(capability) : glDisable(capability); }

AppliedStencilFace read_stencil_face(bool back) {
  return {enumeration(back ? GL_STENCIL_BACK_FAIL : GL_STENCIL_FAIL),
          enumeration(back ? GL_STENCIL_BACK_PASS_DEPTH_FAIL : GL_STENCIL_PASS_DEPTH_FAIL),
          enumeration(back ? GL_STENCIL_BACK_PASS_DEPTH_PASS : GL_STENCIL_PASS_DEPTH_PASS),
          enumeration(back ? GL_STENCIL_BACK_FUNC : GL_STENCIL_FUNC),
          integer(back ? GL_STENCIL_BACK_REF : GL_STENCIL_REF),
          static_cast<GLuint>(integer(back ? GL_STENCIL_BACK_VALUE_MASK : GL_STENCIL_VALUE_MASK))};
}

void apply_stencil_face(GLenum face, const AppliedStencilFace& desired, AppliedStencilFace& applied) {
  if (desired.stencil_fail != applied.stencil_fail || desired.depth_fail != applied.depth_fail ||
      desired.depth_pass != applied.depth_pass) {
    glStencilOpSeparate(face, desired.stencil_fail, desired.depth_fail, desired.depth_pass);
  }
  if (desired.function != applied.function || desired.reference != applied.reference ||
      desired.mask != applied.mask) {
    glStencilFuncSeparate(face, desired.function, desired.reference, desired.mask);
  }
  applied = desired;
}

template <class T>
const T* component(PyObject* object, PyTypeObject* type) {
  return PyObject_TypeCheck(object, type) ? reinterpret_cast<const T*>(object) : nullptr;
}

AppliedStencilFace face_settings(const StencilTestFaceObject* face) {
  return {face->stencil_fail_operation, face->depth_fail_stencil_pass_operation,
          face->depth_pass_stencil_pass_operation, face->function, face->reference_value, face->mask};
}

}  // namespace

AppliedRenderState read_gl_render_state() {
  AppliedRenderState s{};
  s.primitive_restart = enabled(GL_PRIMITIVE_RESTART);
  s.restart_index = static_cast<GLuint>(integer(GL_PRIMITIVE_RESTART_INDEX));
  s.culling = enabled(GL_CULL_FACE);
  s.cull_face = enumeration(GL_CULL_FACE_MODE);
  s.front_face = enumeration(GL_FRONT_FACE);
  s.scissor_test = enabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
  s.stencil_test = enabled(GL_STENCIL_TEST);
  s.stencil_front = read_stencil_face(false);
  s.stencil_back = read_stencil_face(true);
  s.depth_test = enabled(GL_DEPTH_TEST);
  s.depth_function = enumeration(GL_DEPTH_FUNC);
  glGetFloatv(GL_DEPTH_RANGE, s.depth_range);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) s.color_mask[i] = mask[i] ? 1 : 0;
  s.blending = enabled(GL_BLEND);
  s.blend_equation = enumeration(GL_BLEND_EQUATION_RGB);
  // A separate alpha equation is not tracked: mark it unknown so the first apply sets both.
  if (enumeration(GL_BLEND_EQUATION_ALPHA) != s.blend_equation) s.blend_equation = GL_NONE;
  s.blend_factors[0] = enumeration(GL_BLEND_SRC_RGB);
  s.blend_factors[1] = enumeration(GL_BLEND_DST_RGB);
  s.blend_factors[2] = enumeration(GL_BLEND_SRC_ALPHA);
  s.blend_factors[3] = enumeration(GL_BLEND_DST_ALPHA);
  GLboolean depth_mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  s.depth_mask = depth_mask ? 1 : 0;
  s.depth_clamp = enabled(GL_DEPTH_CLAMP);
  return s;
}

int settings_of(const RenderStateObject* r, const RenderStateClasses& classes, AppliedRenderState& s) {
  const auto* restart = component<PrimitiveRestartObject>(r->primitive_restart, classes.primitive_restart);
  const auto* culling = component<FacetCullingObject>(r->facet_culling, classes.facet_culling);
  const auto* scissor = component<ScissorTestObject>(r->scissor_test, classes.scissor_test);
  const auto* stencil = component<StencilTestObject>(r->stencil_test, classes.stencil_test);
  const auto* depth_test = component<DepthTestObject>(r->depth_test, classes.depth_test);
  const auto* depth_range = component<DepthRangeObject>(r->depth_range, classes.depth_range);
  const auto* color_mask = component<ColorMaskObject>(r->color_mask, classes.color_mask);
  const auto* blending = component<BlendingObject>(r->blending, classes.blending);
  const auto* front = stencil ? component<StencilTestFaceObject>(stencil->front_face, classes.stencil_test_face)
                              : nullptr;
  const auto* back = stencil ? component<StencilTestFaceObject>(stencil->back_face, classes.stencil_test_face)
                             : nullptr;
  if (!restart || !culling || !scissor || !front || !back || !depth_test || !depth_range || !color_mask ||
      !blending) {
    PyErr_SetString(PyExc_TypeError, "render state has lost one of its components");
    return -1;
  }
  s.primitive_restart = restart->enabled;
  s.restart_index = restart->index;
  s.culling = culling->enabled;
  s.cull_face = culling->face;
  s.front_face = culling->winding_order;
  s.scissor_test = scissor->enabled;
  s.scissor[0] = scissor->x;
  s.scissor[1] = scissor->y;
  s.scissor[2] = scissor->width;
  s.scissor[3] = scissor->height;
  s.stencil_test = stencil->enabled;
  s.stencil_front = face_settings(front);
  s.stencil_back = face_settings(back);
  s.depth_test = depth_test->enabled;
  s.depth_function = depth_test->function;
  s.depth_range[0] = depth_range->near_value;
  s.depth_range[1] = depth_range->far_value;
  s.color_mask[0] = color_mask->red;
  s.color_mask[1] = color_mask->green;
  s.color_mask[2] = color_mask->blue;
  s.color_mask[3] = color_mask->alpha;
  s.blending = blending->enabled;
  s.blend_equation = blending->equation;
  s.blend_factors[0] = blending->source_rgb_factor;
  s.blend_factors[1] = blending->destination_rgb_factor;
  s.blend_factors[2] = blending->source_alpha_factor;
  s.blend_factors[3] = blending->destination_alpha_factor;
  s.depth_mask = r->depth_mask;
  s.depth_clamp = r->depth_clamp_enabled;
  return 0;
}

void apply_settings(const AppliedRenderState& d, AppliedRenderState& a) {
  if (d.primitive_restart != a.primitive_restart) toggle(GL_PRIMITIVE_RESTART, d.primitive_restart);
  if (d.restart_index != a.restart_index) glPrimitiveRestartIndex(d.restart_index);
  if (d.culling != a.culling) toggle(GL_CULL_FACE, d.culling);
  if (d.cull_face != a.cull_face) glCullFace(d.cull_face);
  if (d.front_face != a.front_face) glFrontFace(d.front_face);
  if (d.scissor_test != a.scissor_test) toggle(GL_SCISSOR_TEST, d.scissor_test);
  if (!std::equal(std::begin(d.scissor), std::end(d.scissor), a.scissor)) {
    glScissor(d.scissor[0], d.scissor[1], d.scissor[2], d.scissor[3]);
  }
  if (d.stencil_test != a.stencil_test) toggle(GL_STENCIL_TEST, d.stencil_test);
  apply_stencil_face(GL_FRONT, d.stencil_front, a.stencil_front);
  apply_stencil_face(GL_BACK, d.stencil_back, a.stencil_back);
  if (d.depth_test != a.depth_test) toggle(GL_DEPTH_TEST, d.depth_test);
  if (d.depth_function != a.depth_function) glDepthFunc(d.depth_function);
  if (d.depth_range[0] != a.depth_range[0] || d.depth_range[1] != a.depth_range[1]) {
    glDepthRange(d.depth_range[0], d.depth_range[1]);
  }
  if (!std::equal(std::begin(d.color_mask), std::end(d.color_mask), a.color_mask)) {
    glColorMask(d.color_mask[0], d.color_mask[1], d.color_mask[2], d.color_mask[3]);
  }
  if (d.blending != a.blending) toggle(GL_BLEND, d.blending);
  if (d.blend_equation != a.blend_equation) glBlendEquation(d.blend_equation);
  if (!std::equal(std::begin(d.blend_factors), std::end(d.blend_factors), a.blend_factors)) {
    glBlendFuncSeparate(d.blend_factors[0], d.blend_factors[1], d.blend_factors[2], d.blend_factors[3]);
  }
  if (d.depth_mask != a.depth_mask) glDepthMask(d.depth_mask ? GL_TRUE : GL_FALSE);
  if (d.depth_clamp != a.depth_clamp) toggle(GL_DEPTH_CLAMP, d.depth_clamp);
  a = d;
}

void force_settings(const AppliedRenderState& s) {
  toggle(GL_PRIMITIVE_RESTART, s.primitive_restart);
  glPrimitiveRestartIndex(s.restart_index);
  toggle(GL_CULL_FACE, s.culling);
  glCullFace(s.cull_face);
  glFrontFace(s.front_face);
  toggle(GL_SCISSOR_TEST, s.scissor_test);
  glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  toggle(GL_STENCIL_TEST, s.stencil_test);
  for (const auto& [face, settings] : {std::pair{GL_FRONT, s.stencil_front}, std::pair{GL_BACK, s.stencil_back}}) {
    glStencilOpSeparate(face, settings.stencil_fail, settings.depth_fail, settings.depth_pass);
    glStencilFuncSeparate(face, settings.function, settings.reference, settings.mask);
  }
  toggle(GL_DEPTH_TEST, s.depth_test);
  glDepthFunc(s.depth_function);
  glDepthRange(s.depth_range[0], s.depth_range[1]);
  glColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
  toggle(GL_BLEND, s.blending);
  glBlendEquation(s.blend_equation);
  glBlendFuncSeparate(s.blend_factors[0], s.blend_factors[1], s.blend_factors[2], s.blend_factors[3]);
  glDepthMask(s.depth_mask ? GL_TRUE : GL_FALSE);
  toggle(GL_DEPTH_CLAMP, s.depth_clamp);
}

}  // namespace vorn::opengl
