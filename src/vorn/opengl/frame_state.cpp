#include "vorn/opengl/frame_state.hpp"

#include <algorithm>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/render_state_apply.hpp"

namespace vorn::opengl {

namespace {

using vorn::gl::integer;

// Settings no render state names that change what a draw leaves in the target, with the value vorn draws
// with (GL's default). The last two act only in a compatibility-profile context.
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
    {GL_ALPHA_TEST, false},
};
constexpr int core_capabilities = saved_capabilities - 1;

int capability_count(const SavedGlState& saved) { return saved.compatibility ? saved_capabilities : core_capabilities; }

void toggle(GLenum capability, bool on) { on ? glEnable(capability) : glDisable(capability); }

// A saved name, or 0 when the object went meanwhile (binding a deleted name is an error).
GLuint kept(GLint name, GLboolean (*exists)(GLuint)) {
  return name != 0 && exists(static_cast<GLuint>(name)) ? static_cast<GLuint>(name) : 0;
}

}  // namespace

void save_gl_state(SavedGlState& s) {
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  s.compatibility = (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
  s.render = read_gl_render_state();
  glGetDoublev(GL_DEPTH_RANGE, s.depth_range);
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
    glGetBooleani_v(GL_COLOR_WRITEMASK, i, buffer.color_mask);
  }
  for (int k = 0; k < capability_count(s); ++k) s.capabilities[k] = glIsEnabled(capabilities[k].name);
  s.stencil_writemask[0] = integer(GL_STENCIL_WRITEMASK);
  s.stencil_writemask[1] = integer(GL_STENCIL_BACK_WRITEMASK);
  glGetIntegerv(GL_POLYGON_MODE, s.polygon_mode);
  glGetFloatv(GL_LINE_WIDTH, &s.line_width);
  glGetFloatv(GL_BLEND_COLOR, s.blend_color);
  s.provoking_vertex = integer(GL_PROVOKING_VERTEX);
  s.clip_control[0] = integer(GL_CLIP_ORIGIN);
  s.clip_control[1] = integer(GL_CLIP_DEPTH_MODE);
  s.clamp_fragment_color = s.compatibility ? integer(GL_CLAMP_FRAGMENT_COLOR) : GL_FIXED_ONLY;
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_color);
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
  // The render-state settings stay as found, but every draw buffer gets buffer 0's.
  force_settings(saved.render);
  for (int k = 0; k < capability_count(saved); ++k) {
    if ((saved.capabilities[k] != GL_FALSE) != capabilities[k].on) toggle(capabilities[k].name, capabilities[k].on);
  }
  glStencilMask(~0u);  // clears reach every stencil bit
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glLineWidth(1.0f);
  glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
  glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  if (saved.compatibility) glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FIXED_ONLY);  // identifiers are floats
  return saved.render;
}

void restore_gl_state(const SavedGlState& s, AppliedRenderState& applied) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, kept(s.draw_framebuffer, glIsFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, kept(s.read_framebuffer, glIsFramebuffer));
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  force_settings(s.render);
  glDepthRange(s.depth_range[0], s.depth_range[1]);
  applied = s.render;
  for (GLuint i = 0; i < static_cast<GLuint>(s.draw_buffer_count); ++i) {
    const SavedDrawBuffer& buffer = s.draw_buffers[i];
    buffer.blending ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i);
    glBlendEquationSeparatei(i, static_cast<GLenum>(buffer.equations[0]), static_cast<GLenum>(buffer.equations[1]));
    glBlendFuncSeparatei(i, static_cast<GLenum>(buffer.factors[0]), static_cast<GLenum>(buffer.factors[1]),
                         static_cast<GLenum>(buffer.factors[2]), static_cast<GLenum>(buffer.factors[3]));
    glColorMaski(i, buffer.color_mask[0], buffer.color_mask[1], buffer.color_mask[2], buffer.color_mask[3]);
  }
  for (int k = 0; k < capability_count(s); ++k) toggle(capabilities[k].name, s.capabilities[k] != GL_FALSE);
  glStencilMaskSeparate(GL_FRONT, static_cast<GLuint>(s.stencil_writemask[0]));
  glStencilMaskSeparate(GL_BACK, static_cast<GLuint>(s.stencil_writemask[1]));
  glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(s.polygon_mode[0]));
  glLineWidth(s.line_width);
  glBlendColor(s.blend_color[0], s.blend_color[1], s.blend_color[2], s.blend_color[3]);
  glProvokingVertex(static_cast<GLenum>(s.provoking_vertex));
  glClipControl(static_cast<GLenum>(s.clip_control[0]), static_cast<GLenum>(s.clip_control[1]));
  if (s.compatibility) glClampColor(GL_CLAMP_FRAGMENT_COLOR, static_cast<GLenum>(s.clamp_fragment_color));
  glClearColor(s.clear_color[0], s.clear_color[1], s.clear_color[2], s.clear_color[3]);
  glClearDepth(s.clear_depth);
  glClearStencil(s.clear_stencil);
  glUseProgram(kept(s.program, glIsProgram));
  glBindVertexArray(kept(s.vertex_array, glIsVertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, kept(s.array_buffer, glIsBuffer));
  for (GLuint i = 0; i < saved_uniform_bindings; ++i) {
    const SavedUniformBinding& binding = s.uniform_bindings[i];
    const GLuint buffer = kept(binding.buffer, glIsBuffer);
    if (buffer != 0 && binding.size > 0) {
      glBindBufferRange(GL_UNIFORM_BUFFER, i, buffer, static_cast<GLintptr>(binding.start),
                        static_cast<GLsizeiptr>(binding.size));
    } else {
      glBindBufferBase(GL_UNIFORM_BUFFER, i, buffer);
    }
  }
  // Last: binding an indexed point also binds the generic one.
  glBindBuffer(GL_UNIFORM_BUFFER, kept(s.uniform_buffer, glIsBuffer));
  for (GLuint unit = 0; unit < saved_texture_units; ++unit) {
    const SavedTextureUnit& saved = s.texture_units[unit];
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, kept(saved.texture_2d, glIsTexture));
    glBindTexture(GL_TEXTURE_2D_ARRAY, kept(saved.texture_2d_array, glIsTexture));
    glBindSampler(unit, kept(saved.sampler, glIsSampler));
  }
  glActiveTexture(static_cast<GLenum>(s.active_texture));
}

}  // namespace vorn::opengl
