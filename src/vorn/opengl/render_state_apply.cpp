/*
 * Declares each render-state setting once, in RenderSettings, and lets that one list read the
 * current GL values, take the values a RenderState's components ask for, apply only what differs,
 * force everything, or merge changed values. Every entry pairs a member of AppliedRenderState with
 * a GL query, a GL setter and a lambda that pulls the wanted value out of Parts. settings_of
 * gathers the components into Parts, refusing a render state whose components are gone, and only
 * then runs the take step. apply_settings is meant to follow settings_of, passing the record of
 * what was last applied so that unchanged settings cost no GL call.
 */
#include "vorn/opengl/render_state_apply.hpp"

#include <array>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/setting_list.hpp"

namespace vorn::opengl {

namespace {

using State = AppliedRenderState;

// The components of a render state, each of its class.
struct Parts {
  // Never null inside settings_of; the remaining pointers are null whenever the member holds an
  // object of another class.
  const RenderStateObject* render_state;
  const PrimitiveRestartObject* restart;
  const FacetCullingObject* culling;
  const ScissorTestObject* scissor;
  const StencilTestObject* stencil;
  // Left null until the stencil test is found, so a missing stencil test shows up as missing faces
  // in the single check in settings_of.
  const StencilTestFaceObject* front;
  const StencilTestFaceObject* back;
  const DepthTestObject* depth_test;
  const DepthRangeObject* depth_range;
  const ColorMaskObject* color_mask;
  const BlendingObject* blending;
};

using vorn::gl::integer;
using vorn::gl::integers;
using vorn::gl::unsigned_integer;

// GL queries return signed integers; the cast lets the value compare with the GLenum fields of the
// components.
GLenum enumeration(GLenum name) { return static_cast<GLenum>(integer(name)); }

// A render-state setting, with the value a render state's components ask for (`Take`).
template <class S, auto Field, auto Take>
struct Taken : S {
  // Copies the value a render state asks for into the one member of the applied state that this
  // setting owns.
  static void take(const Parts& p, State& s) { s.*Field = Take(p); }
};
template <auto Field, auto Read, auto Set, auto Take>
using Rendered = Taken<Setting<Field, Read, Set>, Field, Take>;
template <auto Field, GLenum capability, auto Take>
using RenderedSwitch = Taken<Switch<Field, capability>, Field, Take>;

// `back` picks the GL_STENCIL_BACK_* query names; the order stencil-fail, depth-fail, depth-pass
// is also the argument order of glStencilOpSeparate below, so read and set values line up.
AppliedStencilOperations read_stencil_operations(bool back) {
  return {enumeration(back ? GL_STENCIL_BACK_FAIL : GL_STENCIL_FAIL),
          enumeration(back ? GL_STENCIL_BACK_PASS_DEPTH_FAIL : GL_STENCIL_PASS_DEPTH_FAIL),
          enumeration(back ? GL_STENCIL_BACK_PASS_DEPTH_PASS : GL_STENCIL_PASS_DEPTH_PASS)};
}

// The value mask is read as unsigned so it compares equal to the component's GLuint mask, whose
// default is 0xFFFFFFFF.
AppliedStencilFunction read_stencil_function(bool back) {
  return {enumeration(back ? GL_STENCIL_BACK_FUNC : GL_STENCIL_FUNC),
          integer(back ? GL_STENCIL_BACK_REF : GL_STENCIL_REF),
          unsigned_integer(back ? GL_STENCIL_BACK_VALUE_MASK : GL_STENCIL_VALUE_MASK)};
}

// The face is a template argument so each face yields a plain function that can be passed as a
// Setting's setter.
template <GLenum face>
void set_stencil_operations(const AppliedStencilOperations& o) {
  glStencilOpSeparate(face, o.stencil_fail, o.depth_fail, o.depth_pass);
}

template <GLenum face>
void set_stencil_function(const AppliedStencilFunction& f) {
  glStencilFuncSeparate(face, f.function, f.reference, f.mask);
}

// Field order matches read_stencil_operations, so a value taken from a render state compares
// directly with one read from GL.
AppliedStencilOperations operations_of(const StencilTestFaceObject* face) {
  return {face->stencil_fail_operation, face->depth_fail_stencil_pass_operation,
          face->depth_pass_stencil_pass_operation};
}

AppliedStencilFunction function_of(const StencilTestFaceObject* face) {
  return {face->function, face->reference_value, face->mask};
}

// Every render-state setting, in the order GL is called for them.
using RenderSettings = SettingList<
    RenderedSwitch<&State::primitive_restart, GL_PRIMITIVE_RESTART, [](const Parts& p) { return p.restart->enabled; }>,
    Rendered<&State::restart_index, [] { return static_cast<GLuint>(integer(GL_PRIMITIVE_RESTART_INDEX)); },
            [](GLuint index) { glPrimitiveRestartIndex(index); }, [](const Parts& p) { return p.restart->index; }>,
    RenderedSwitch<&State::culling, GL_CULL_FACE, [](const Parts& p) { return p.culling->enabled; }>,
    Rendered<&State::cull_face, [] { return enumeration(GL_CULL_FACE_MODE); }, [](GLenum face) { glCullFace(face); },
            [](const Parts& p) { return p.culling->face; }>,
    Rendered<&State::front_face, [] { return enumeration(GL_FRONT_FACE); }, [](GLenum order) { glFrontFace(order); },
            [](const Parts& p) { return p.culling->winding_order; }>,
    RenderedSwitch<&State::scissor_test, GL_SCISSOR_TEST, [](const Parts& p) { return p.scissor->enabled; }>,
    Rendered<&State::scissor, [] { return integers<4>(GL_SCISSOR_BOX); },
            [](const std::array<GLint, 4>& box) { glScissor(box[0], box[1], box[2], box[3]); },
            [](const Parts& p) { return std::array{p.scissor->x, p.scissor->y, p.scissor->width, p.scissor->height}; }>,
    RenderedSwitch<&State::stencil_test, GL_STENCIL_TEST, [](const Parts& p) { return p.stencil->enabled; }>,
    Rendered<&State::stencil_front_operations, [] { return read_stencil_operations(false); },
            set_stencil_operations<GL_FRONT>, [](const Parts& p) { return operations_of(p.front); }>,
    Rendered<&State::stencil_front_function, [] { return read_stencil_function(false); },
            set_stencil_function<GL_FRONT>, [](const Parts& p) { return function_of(p.front); }>,
    Rendered<&State::stencil_back_operations, [] { return read_stencil_operations(true); },
            set_stencil_operations<GL_BACK>, [](const Parts& p) { return operations_of(p.back); }>,
    Rendered<&State::stencil_back_function, [] { return read_stencil_function(true); },
            set_stencil_function<GL_BACK>, [](const Parts& p) { return function_of(p.back); }>,
    RenderedSwitch<&State::depth_test, GL_DEPTH_TEST, [](const Parts& p) { return p.depth_test->enabled; }>,
    Rendered<&State::depth_function, [] { return enumeration(GL_DEPTH_FUNC); },
            [](GLenum function) { glDepthFunc(function); }, [](const Parts& p) { return p.depth_test->function; }>,
    Rendered<&State::depth_range, [] { return vorn::gl::floats<2>(GL_DEPTH_RANGE); },
            [](const std::array<GLfloat, 2>& range) { glDepthRange(range[0], range[1]); },
            [](const Parts& p) { return std::array{p.depth_range->near_value, p.depth_range->far_value}; }>,
    Rendered<&State::color_mask,
            [] {
              // GLboolean values are turned into 0/1 int32 values, the same form ColorMaskObject
              // holds, so equal masks compare equal.
              GLboolean mask[4];
              glGetBooleanv(GL_COLOR_WRITEMASK, mask);
              return std::array<std::int32_t, 4>{mask[0] ? 1 : 0, mask[1] ? 1 : 0, mask[2] ? 1 : 0, mask[3] ? 1 : 0};
            },
            [](const std::array<std::int32_t, 4>& mask) { glColorMask(mask[0], mask[1], mask[2], mask[3]); },
            [](const Parts& p) {
              // Red, green, blue, alpha: the argument order of glColorMask.
              return std::array{p.color_mask->red, p.color_mask->green, p.color_mask->blue, p.color_mask->alpha};
            }>,
    RenderedSwitch<&State::blending, GL_BLEND, [](const Parts& p) { return p.blending->enabled; }>,
    // A separate alpha equation is not tracked: it reads as unknown, so that the first apply sets both.
    Rendered<&State::blend_equation,
            [] {
              // Example: RGB GL_FUNC_ADD with alpha GL_MAX reads as GL_NONE, which no wanted
              // equation equals.
              const GLenum rgb = enumeration(GL_BLEND_EQUATION_RGB);
              return enumeration(GL_BLEND_EQUATION_ALPHA) == rgb ? rgb : GLenum{GL_NONE};
            },
            [](GLenum equation) { glBlendEquation(equation); }, [](const Parts& p) { return p.blending->equation; }>,
    Rendered<&State::blend_factors,
            [] {
              // Read in glBlendFuncSeparate's argument order (src RGB, dst RGB, src alpha, dst
              // alpha), not in BlendingObject's field order.
              return std::array{enumeration(GL_BLEND_SRC_RGB), enumeration(GL_BLEND_DST_RGB),
                                enumeration(GL_BLEND_SRC_ALPHA), enumeration(GL_BLEND_DST_ALPHA)};
            },
            [](const std::array<GLenum, 4>& f) { glBlendFuncSeparate(f[0], f[1], f[2], f[3]); },
            [](const Parts& p) {
              // Reordered from the component's fields into the same order as the GL read, so both
              // arrays compare element by element.
              const BlendingObject* b = p.blending;
              return std::array{b->source_rgb_factor, b->destination_rgb_factor, b->source_alpha_factor,
                                b->destination_alpha_factor};
            }>,
    Rendered<&State::depth_mask,
            [] {
              // Starts as GL_TRUE so the result is defined even if the query writes nothing.
              GLboolean mask = GL_TRUE;
              glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
              return mask ? 1 : 0;
            },
            [](std::int32_t mask) { glDepthMask(mask ? GL_TRUE : GL_FALSE); },
            [](const Parts& p) { return p.render_state->depth_mask; }>,
    RenderedSwitch<&State::depth_clamp, GL_DEPTH_CLAMP, [](const Parts& p) { return p.render_state->depth_clamp_enabled; }>>;

// Gives null for an object that is not an instance of `type` or a subclass of it, which
// settings_of reports as a lost component.
template <class T>
const T* component(PyObject* object, PyTypeObject* type) {
  return PyObject_TypeCheck(object, type) ? reinterpret_cast<const T*>(object) : nullptr;
}

}  // namespace

// Value-initialised first so every member has a defined value before the list reads into it.
AppliedRenderState read_gl_render_state() {
  AppliedRenderState s{};
  RenderSettings::read(s);
  return s;
}

// `s` is only written once every component has been found; on TypeError it is left as it was.
int settings_of(const RenderStateObject* r, const RenderStateClasses& classes, AppliedRenderState& s) {
  Parts p{r,
          component<PrimitiveRestartObject>(r->primitive_restart, classes.primitive_restart),
          component<FacetCullingObject>(r->facet_culling, classes.facet_culling),
          component<ScissorTestObject>(r->scissor_test, classes.scissor_test),
          component<StencilTestObject>(r->stencil_test, classes.stencil_test),
          nullptr,
          nullptr,
          component<DepthTestObject>(r->depth_test, classes.depth_test),
          component<DepthRangeObject>(r->depth_range, classes.depth_range),
          component<ColorMaskObject>(r->color_mask, classes.color_mask),
          component<BlendingObject>(r->blending, classes.blending)};
  if (p.stencil) {
    p.front = component<StencilTestFaceObject>(p.stencil->front_face, classes.stencil_test_face);
    p.back = component<StencilTestFaceObject>(p.stencil->back_face, classes.stencil_test_face);
  }
  // The stencil test is not checked itself: without it front and back stay null and this test
  // fails.
  if (!p.restart || !p.culling || !p.scissor || !p.front || !p.back || !p.depth_test || !p.depth_range ||
      !p.color_mask || !p.blending) {
    PyErr_SetString(PyExc_TypeError, "render state has lost one of its components");
    return -1;
  }
  RenderSettings::take(p, s);
  return 0;
}

// After the GL calls the whole record is copied, so `applied` matches `desired` in every member,
// changed or not.
void apply_settings(const AppliedRenderState& desired, AppliedRenderState& applied) {
  RenderSettings::apply(desired, applied);
  applied = desired;
}

void force_settings(const AppliedRenderState& settings) { RenderSettings::set(settings); }

void keep_changed_settings(AppliedRenderState& merged, const AppliedRenderState& now, const AppliedRenderState& vorn) {
  RenderSettings::keep_changed(merged, now, vorn);
}

}  // namespace vorn::opengl
