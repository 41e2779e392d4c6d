#include "vorn/opengl/frame_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/render_state_apply.hpp"
#include "vorn/opengl/setting_list.hpp"

namespace vorn::opengl {

namespace {

using vorn::gl::floats;
using vorn::gl::integer;
using vorn::gl::integers;
using vorn::gl::still_there;
using vorn::gl::unsigned_integer;

// Capabilities no render state names, with the value vorn draws with (GL's default). The last three act
// only in a compatibility-profile context.
struct Capability {
  GLenum name;
  bool on;
};
constexpr Capability capabilities[saved_capabilities] = {
    {GL_FRAMEBUFFER_SRGB, false},        {GL_COLOR_LOGIC_OP, false},
    {GL_POLYGON_OFFSET_FILL, false},     {GL_POLYGON_OFFSET_LINE, false},
    {GL_POLYGON_OFFSET_POINT, false},    {GL_RASTERIZER_DISCARD, false},
    {GL_MULTISAMPLE, true},              {GL_SAMPLE_ALPHA_TO_COVERAGE, false},
    {GL_SAMPLE_ALPHA_TO_ONE, false},     {GL_SAMPLE_COVERAGE, false},
    {GL_SAMPLE_SHADING, false},          {GL_SAMPLE_MASK, false},
    {GL_LINE_SMOOTH, false},             {GL_POLYGON_SMOOTH, false},
    {GL_PRIMITIVE_RESTART_FIXED_INDEX, false}, {GL_DITHER, true},
    {GL_CLIP_DISTANCE0, false},          {GL_CLIP_DISTANCE1, false},
    {GL_CLIP_DISTANCE2, false},          {GL_CLIP_DISTANCE3, false},
    {GL_CLIP_DISTANCE4, false},          {GL_CLIP_DISTANCE5, false},
    {GL_CLIP_DISTANCE0 + 6, false},      {GL_CLIP_DISTANCE0 + 7, false},
    {GL_ALPHA_TEST, false},              {GL_POLYGON_STIPPLE, false},
    {GL_LINE_STIPPLE, false},
};
constexpr int core_capabilities = saved_capabilities - 3;

// A setting the frame makes GL hold at `value` while vorn draws, putting the application's back after. One
// that only a compatibility-profile context has is left alone in a core-profile one, and reads as `value`.
template <class S, auto value, bool compatibility_only = false>
struct Fixed : S {
  static bool here(bool compatibility) { return !compatibility_only || compatibility; }
  static void save(FrameSettings& f, bool compatibility) {
    here(compatibility) ? S::read(f) : S::assign(f, value);
  }
  static void force(const FrameSettings& saved, bool compatibility) {
    if (here(compatibility) && !S::holds(saved, value)) S::put(value);
  }
  static void restore(const FrameSettings& saved, bool compatibility) {
    if (here(compatibility)) S::set(saved);
  }
  // The record as GL holds it once `force` ran.
  static void forced(FrameSettings& f, bool compatibility) {
    if (here(compatibility)) S::assign(f, value);
  }
};

template <int k>
constexpr auto capability_field = [](auto& f) -> auto& { return f.capabilities[k]; };

template <int k>
using FixedCapability = Fixed<Switch<capability_field<k>, capabilities[k].name>, capabilities[k].on,
                              (k >= core_capabilities)>;

template <std::size_t... k>
SettingList<FixedCapability<static_cast<int>(k)>...> capability_list(std::index_sequence<k...>);
using Capabilities = decltype(capability_list(std::make_index_sequence<saved_capabilities>()));

using F = FrameSettings;

// Every setting vorn's pictures and pick identifiers depend on that no render state names.
using FrameSettingsList = SettingList<
    Capabilities,
    // All of them, so that clears reach every stencil bit.
    Fixed<Setting<&F::stencil_writemask,
                  [] {
                    return std::array{unsigned_integer(GL_STENCIL_WRITEMASK),
                                      unsigned_integer(GL_STENCIL_BACK_WRITEMASK)};
                  },
                  [](const std::array<GLuint, 2>& mask) {
                    glStencilMaskSeparate(GL_FRONT, mask[0]);
                    glStencilMaskSeparate(GL_BACK, mask[1]);
                  }>,
          std::array{~0u, ~0u}>,
    // Each face its own (a core-profile context holds one mode for both).
    Fixed<Setting<&F::polygon_mode, [] { return integers<2>(GL_POLYGON_MODE); },
                  [](const std::array<GLint, 2>& mode) {
                    if (mode[0] == mode[1]) {
                      glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(mode[0]));
                    } else {
                      glPolygonMode(GL_FRONT, static_cast<GLenum>(mode[0]));
                      glPolygonMode(GL_BACK, static_cast<GLenum>(mode[1]));
                    }
                  }>,
          std::array<GLint, 2>{GL_FILL, GL_FILL}>,
    Fixed<Setting<&F::line_width, [] { return floats<1>(GL_LINE_WIDTH)[0]; }, [](GLfloat width) { glLineWidth(width); }>,
          1.0f>,
    Fixed<Setting<&F::blend_color, [] { return floats<4>(GL_BLEND_COLOR); },
                  [](const std::array<GLfloat, 4>& c) { glBlendColor(c[0], c[1], c[2], c[3]); }>,
          std::array<GLfloat, 4>{}>,
    Fixed<Setting<&F::provoking_vertex, [] { return integer(GL_PROVOKING_VERTEX); },
                  [](GLint convention) { glProvokingVertex(static_cast<GLenum>(convention)); }>,
          GLint{GL_LAST_VERTEX_CONVENTION}>,
    Fixed<Setting<&F::clip_control, [] { return std::array{integer(GL_CLIP_ORIGIN), integer(GL_CLIP_DEPTH_MODE)}; },
                  [](const std::array<GLint, 2>& c) {
                    glClipControl(static_cast<GLenum>(c[0]), static_cast<GLenum>(c[1]));
                  }>,
          std::array<GLint, 2>{GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE}>,
    // Identifiers are floats: clamping would cut them to [0, 1].
    Fixed<Setting<&F::clamp_fragment_color, [] { return integer(GL_CLAMP_FRAGMENT_COLOR); },
                  [](GLint clamping) { glClampColor(GL_CLAMP_FRAGMENT_COLOR, static_cast<GLenum>(clamping)); }>,
          GLint{GL_FIXED_ONLY}, true>>;

// Whether the context has indexed viewports (GL 4.1): one call then sets or reads every index.
bool indexed_viewports() { return glViewportArrayv != nullptr && glDepthRangeArrayv != nullptr; }

void save_viewports(SavedGlState& s) {
  s.viewport_count = indexed_viewports() ? std::clamp(integer(GL_MAX_VIEWPORTS), 1, saved_viewports) : 1;
  if (s.viewport_count == 1) {
    SavedViewport& v = s.viewports[0];
    v.rectangle = floats<4>(GL_VIEWPORT);
    glGetDoublev(GL_DEPTH_RANGE, v.depth_range.data());
    v.scissor = integers<4>(GL_SCISSOR_BOX);
    v.scissor_test = glIsEnabled(GL_SCISSOR_TEST);
    return;
  }
  for (GLuint i = 0; i < static_cast<GLuint>(s.viewport_count); ++i) {
    SavedViewport& v = s.viewports[i];
    glGetFloati_v(GL_VIEWPORT, i, v.rectangle.data());
    glGetDoublei_v(GL_DEPTH_RANGE, i, v.depth_range.data());
    glGetIntegeri_v(GL_SCISSOR_BOX, i, v.scissor.data());
    v.scissor_test = glIsEnabledi(GL_SCISSOR_TEST, i);
  }
}

// After the render state's buffer-wide calls, which set every index to index 0's scissor box, depth range
// and scissor test.
void restore_viewports(const SavedGlState& s) {
  const SavedViewport& first = s.viewports[0];
  if (s.viewport_count == 1) {
    const auto& r = first.rectangle;
    glViewport(static_cast<GLint>(r[0]), static_cast<GLint>(r[1]), static_cast<GLsizei>(r[2]),
               static_cast<GLsizei>(r[3]));
    glDepthRange(first.depth_range[0], first.depth_range[1]);
    return;
  }
  std::array<GLfloat, 4 * saved_viewports> rectangles;
  std::array<GLdouble, 2 * saved_viewports> ranges;
  std::array<GLint, 4 * saved_viewports> boxes;
  for (int i = 0; i < s.viewport_count; ++i) {
    std::copy_n(s.viewports[i].rectangle.begin(), 4, rectangles.begin() + 4 * i);
    std::copy_n(s.viewports[i].depth_range.begin(), 2, ranges.begin() + 2 * i);
    std::copy_n(s.viewports[i].scissor.begin(), 4, boxes.begin() + 4 * i);
  }
  glViewportArrayv(0, s.viewport_count, rectangles.data());
  glDepthRangeArrayv(0, s.viewport_count, ranges.data());
  glScissorArrayv(0, s.viewport_count, boxes.data());
  for (GLuint i = 1; i < static_cast<GLuint>(s.viewport_count); ++i) {
    if (s.viewports[i].scissor_test != first.scissor_test) {
      s.viewports[i].scissor_test ? glEnablei(GL_SCISSOR_TEST, i) : glDisablei(GL_SCISSOR_TEST, i);
    }
  }
}

}  // namespace

void save_gl_state(SavedGlState& s) {
  s.compatibility = vorn::gl::compatibility_profile();
  s.render = read_gl_render_state();
  // A separate alpha equation is put back with the draw buffers'; the buffer-wide one is the rgb equation.
  s.render.blend_equation = static_cast<GLenum>(integer(GL_BLEND_EQUATION_RGB));
  s.draw_buffer_count = std::clamp(integer(GL_MAX_DRAW_BUFFERS), 1, saved_draw_buffers);
  for (GLuint i = 0; i < static_cast<GLuint>(s.draw_buffer_count); ++i) {
    SavedDrawBuffer& buffer = s.draw_buffers[i];
    buffer.blending = glIsEnabledi(GL_BLEND, i);
    glGetIntegeri_v(GL_BLEND_EQUATION_RGB, i, &buffer.equations[0]);
    glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, i, &buffer.equations[1]);
    glGetIntegeri_v(GL_BLEND_SRC_RGB, i, &buffer.factors[0]);
    glGetIntegeri_v(GL_BLEND_DST_RGB, i, &buffer.factors[1]);
    glGetIntegeri_v(GL_BLEND_SRC_ALPHA, i, &buffer.factors[2]);
    glGetIntegeri_v(GL_BLEND_DST_ALPHA, i, &buffer.factors[3]);
    glGetBooleani_v(GL_COLOR_WRITEMASK, i, buffer.color_mask.data());
  }
  FrameSettingsList::save(s.frame, s.compatibility);
  save_viewports(s);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_color.data());
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &s.clear_depth);
  s.clear_stencil = integer(GL_STENCIL_CLEAR_VALUE);
  s.program = integer(GL_CURRENT_PROGRAM);
  s.vertex_array = integer(GL_VERTEX_ARRAY_BINDING);
  s.array_buffer = integer(GL_ARRAY_BUFFER_BINDING);
  s.uniform_buffer = integer(GL_UNIFORM_BUFFER_BINDING);
  for (GLuint i = 0; i < saved_uniform_bindings; ++i) {
    SavedUniformBinding& binding = s.uniform_bindings[i];
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &binding.buffer);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &binding.start);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &binding.size);
  }
  s.active_texture = integer(GL_ACTIVE_TEXTURE);
  for (GLuint unit = 0; unit < saved_texture_units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    s.texture_units[unit] = {integer(GL_TEXTURE_BINDING_2D), integer(GL_TEXTURE_BINDING_2D_ARRAY),
                             integer(GL_SAMPLER_BINDING)};
  }
  glActiveTexture(static_cast<GLenum>(s.active_texture));
  s.draw_framebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
  s.read_framebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
}

AppliedRenderState set_frame_state(const SavedGlState& saved) {
  // The render-state settings stay as found, but every draw buffer and viewport index gets index 0's.
  force_settings(saved.render);
  FrameSettingsList::force(saved.frame, saved.compatibility);
  return saved.render;
}

void restore_gl_state(const SavedGlState& s, AppliedRenderState& applied) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, still_there(s.draw_framebuffer, glIsFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, still_there(s.read_framebuffer, glIsFramebuffer));
  force_settings(s.render);
  restore_viewports(s);
  applied = s.render;
  for (GLuint i = 0; i < static_cast<GLuint>(s.draw_buffer_count); ++i) {
    const SavedDrawBuffer& buffer = s.draw_buffers[i];
    buffer.blending ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i);
    glBlendEquationSeparatei(i, static_cast<GLenum>(buffer.equations[0]), static_cast<GLenum>(buffer.equations[1]));
    glBlendFuncSeparatei(i, static_cast<GLenum>(buffer.factors[0]), static_cast<GLenum>(buffer.factors[1]),
                         static_cast<GLenum>(buffer.factors[2]), static_cast<GLenum>(buffer.factors[3]));
    glColorMaski(i, buffer.color_mask[0], buffer.color_mask[1], buffer.color_mask[2], buffer.color_mask[3]);
  }
  FrameSettingsList::restore(s.frame, s.compatibility);
  glClearColor(s.clear_color[0], s.clear_color[1], s.clear_color[2], s.clear_color[3]);
  glClearDepth(s.clear_depth);
  glClearStencil(s.clear_stencil);
  glUseProgram(still_there(s.program, glIsProgram));
  glBindVertexArray(still_there(s.vertex_array, glIsVertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, still_there(s.array_buffer, glIsBuffer));
  for (GLuint i = 0; i < saved_uniform_bindings; ++i) {
    const SavedUniformBinding& binding = s.uniform_bindings[i];
    const GLuint buffer = still_there(binding.buffer, glIsBuffer);
    if (buffer != 0 && binding.size > 0) {
      glBindBufferRange(GL_UNIFORM_BUFFER, i, buffer, static_cast<GLintptr>(binding.start),
                        static_cast<GLsizeiptr>(binding.size));
    } else {
      glBindBufferBase(GL_UNIFORM_BUFFER, i, buffer);
    }
  }
  // Last: binding an indexed point also binds the generic one.
  glBindBuffer(GL_UNIFORM_BUFFER, still_there(s.uniform_buffer, glIsBuffer));
  for (GLuint unit = 0; unit < saved_texture_units; ++unit) {
    const SavedTextureUnit& saved = s.texture_units[unit];
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, still_there(saved.texture_2d, glIsTexture));
    glBindTexture(GL_TEXTURE_2D_ARRAY, still_there(saved.texture_2d_array, glIsTexture));
    glBindSampler(unit, still_there(saved.sampler, glIsSampler));
  }
  glActiveTexture(static_cast<GLenum>(s.active_texture));
}

namespace {

// `merged` takes what `now` holds wherever it differs from what vorn left.
template <class T>
void keep_changed(T& merged, const T& now, const T& vorn) {
  if (!(now == vorn)) merged = now;
}

// What GL holds once vorn set a value: the value itself; for the name of an object, which `query` gives the
// kind's glIs* query of, 0 once the object went, as GL falls back to 0 for it.
constexpr auto as_set = [](const auto& value) { return value; };
template <auto query>
constexpr auto while_there = [](GLint name) { return static_cast<GLint>(still_there(name, query())); };

// A setting vorn follows (`InSet`) that the saved state holds as one value (`InSaved`); `Left` as above.
template <auto InSet, auto InSaved, auto Left = as_set>
struct Followed {
  static void start(VornSettings& set, const SavedGlState& s) { set.*InSet = s.*InSaved; }
  static void left(SavedGlState& vorn, const VornSettings& set) { vorn.*InSaved = Left(set.*InSet); }
  static void merge(SavedGlState& merged, const SavedGlState& now, const SavedGlState& vorn) {
    keep_changed(merged.*InSaved, now.*InSaved, vorn.*InSaved);
  }
};

// vorn's viewport: glViewport sets every index, and the frame starts from index 0's.
struct FollowedViewport {
  static void start(VornSettings& set, const SavedGlState& s) {
    const auto& r = s.viewports[0].rectangle;
    set.viewport = {static_cast<GLint>(r[0]), static_cast<GLint>(r[1]), static_cast<GLint>(r[2]),
                    static_cast<GLint>(r[3])};
  }
  static void left(SavedGlState& vorn, const VornSettings& set) {
    for (int i = 0; i < vorn.viewport_count; ++i) {
      vorn.viewports[i].rectangle = {static_cast<GLfloat>(set.viewport[0]), static_cast<GLfloat>(set.viewport[1]),
                                     static_cast<GLfloat>(set.viewport[2]), static_cast<GLfloat>(set.viewport[3])};
    }
  }
  static void merge(SavedGlState& merged, const SavedGlState& now, const SavedGlState& vorn) {
    for (int i = 0; i < merged.viewport_count; ++i) {
      keep_changed(merged.viewports[i].rectangle, now.viewports[i].rectangle, vorn.viewports[i].rectangle);
    }
  }
};

template <class... Each>
struct FollowedList {
  static VornSettings start(const SavedGlState& s) {
    VornSettings set;
    (Each::start(set, s), ...);
    return set;
  }
  static void left(SavedGlState& vorn, const VornSettings& set) { (Each::left(vorn, set), ...); }
  static void merge(SavedGlState& merged, const SavedGlState& now, const SavedGlState& vorn) {
    (Each::merge(merged, now, vorn), ...);
  }
};

using S = SavedGlState;
using V = VornSettings;

// Every member of VornSettings, with where the saved state holds it: where the frame's start, the state as
// vorn left it and the give-back take them from.
using FollowedSettings = FollowedList<
    FollowedViewport,
    Followed<&V::clear_color, &S::clear_color>,
    Followed<&V::clear_depth, &S::clear_depth>,
    Followed<&V::clear_stencil, &S::clear_stencil>,
    // A program deleted while current stays current: no fallback.
    Followed<&V::program, &S::program>,
    Followed<&V::vertex_array, &S::vertex_array, while_there<[] { return glIsVertexArray; }>>,
    Followed<&V::draw_framebuffer, &S::draw_framebuffer, while_there<[] { return glIsFramebuffer; }>>,
    Followed<&V::read_framebuffer, &S::read_framebuffer, while_there<[] { return glIsFramebuffer; }>>>;

// Each setting of a draw buffer alone: the application may have changed one (its colour mask, say) and left
// vorn's blending in the others.
void keep_changed(SavedDrawBuffer& merged, const SavedDrawBuffer& now, const SavedDrawBuffer& vorn) {
  keep_changed(merged.blending, now.blending, vorn.blending);
  keep_changed(merged.equations, now.equations, vorn.equations);
  keep_changed(merged.factors, now.factors, vorn.factors);
  keep_changed(merged.color_mask, now.color_mask, vorn.color_mask);
}

template <class T, std::size_t n>
void keep_changed_each(std::array<T, n>& merged, const std::array<T, n>& now, const std::array<T, n>& vorn,
                       int count) {
  for (int i = 0; i < count; ++i) keep_changed(merged[i], now[i], vorn[i]);
}

// The state as vorn left it, where it knows: GL's state `now` with what vorn last set in place.
SavedGlState as_vorn_left(const SavedGlState& now, const AppliedRenderState& applied, const VornSettings& set) {
  SavedGlState vorn = now;
  vorn.render = applied;
  FrameSettingsList::forced(vorn.frame, vorn.compatibility);
  // The render state's calls are buffer-wide and set every index.
  for (int i = 0; i < vorn.draw_buffer_count; ++i) {
    vorn.draw_buffers[i] = {static_cast<GLboolean>(applied.blending ? GL_TRUE : GL_FALSE),
                            {static_cast<GLint>(applied.blend_equation), static_cast<GLint>(applied.blend_equation)},
                            {static_cast<GLint>(applied.blend_factors[0]), static_cast<GLint>(applied.blend_factors[1]),
                             static_cast<GLint>(applied.blend_factors[2]), static_cast<GLint>(applied.blend_factors[3])},
                            {static_cast<GLboolean>(applied.color_mask[0] != 0),
                             static_cast<GLboolean>(applied.color_mask[1] != 0),
                             static_cast<GLboolean>(applied.color_mask[2] != 0),
                             static_cast<GLboolean>(applied.color_mask[3] != 0)}};
  }
  for (int i = 0; i < vorn.viewport_count; ++i) {
    vorn.viewports[i].depth_range = {applied.depth_range[0], applied.depth_range[1]};
    vorn.viewports[i].scissor = applied.scissor;
    vorn.viewports[i].scissor_test = static_cast<GLboolean>(applied.scissor_test ? GL_TRUE : GL_FALSE);
  }
  FollowedSettings::left(vorn, set);
  return vorn;
}

}  // namespace

VornSettings settings_at_start(const SavedGlState& s) { return FollowedSettings::start(s); }

SavedGlState state_to_give_back(const SavedGlState& saved, const AppliedRenderState& applied,
                                const VornSettings& set) {
  SavedGlState now;
  save_gl_state(now);
  const SavedGlState vorn = as_vorn_left(now, applied, set);
  SavedGlState merged = saved;
  keep_changed_settings(merged.render, now.render, vorn.render);
  keep_changed_each(merged.draw_buffers, now.draw_buffers, vorn.draw_buffers, saved.draw_buffer_count);
  FrameSettingsList::keep_changed(merged.frame, now.frame, vorn.frame);
  for (int i = 0; i < saved.viewport_count; ++i) {
    keep_changed(merged.viewports[i].depth_range, now.viewports[i].depth_range, vorn.viewports[i].depth_range);
    keep_changed(merged.viewports[i].scissor, now.viewports[i].scissor, vorn.viewports[i].scissor);
    keep_changed(merged.viewports[i].scissor_test, now.viewports[i].scissor_test, vorn.viewports[i].scissor_test);
  }
  FollowedSettings::merge(merged, now, vorn);
  // Index 0's scissor and depth range are the render state's too: one value for both records.
  merged.render.scissor = merged.viewports[0].scissor;
  merged.render.scissor_test = merged.viewports[0].scissor_test ? 1 : 0;
  merged.render.depth_range = {static_cast<GLfloat>(merged.viewports[0].depth_range[0]),
                               static_cast<GLfloat>(merged.viewports[0].depth_range[1])};
  return merged;
}

}  // namespace vorn::opengl
