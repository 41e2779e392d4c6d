// The application's GL state around a frame that vorn draws in the application's context: saved when the
// frame begins and put back when it ends, once per frame. In between vorn sets every setting its pictures and
// pick identifiers depend on, those no render state names included. Part of the context module.
#pragma once
#include <GL/glew.h>

#include <array>
#include <cstdint>

namespace vorn::opengl {

// The render-state settings as last set on GL; render_state_apply.cpp lists them, each with how it is read
// from GL, set on GL and taken from a RenderState.
struct AppliedStencilOperations {
  GLenum stencil_fail, depth_fail, depth_pass;
  bool operator==(const AppliedStencilOperations&) const = default;
};
struct AppliedStencilFunction {
  GLenum function;
  GLint reference;
  GLuint mask;
  bool operator==(const AppliedStencilFunction&) const = default;
};
struct AppliedRenderState {
  std::int32_t primitive_restart;
  GLuint restart_index;
  std::int32_t culling;
  GLenum cull_face;
  GLenum front_face;
  std::int32_t scissor_test;
  std::array<GLint, 4> scissor;
  std::int32_t stencil_test;
  AppliedStencilOperations stencil_front_operations;
  AppliedStencilFunction stencil_front_function;
  AppliedStencilOperations stencil_back_operations;
  AppliedStencilFunction stencil_back_function;
  std::int32_t depth_test;
  GLenum depth_function;
  std::array<GLfloat, 2> depth_range;
  std::array<std::int32_t, 4> color_mask;
  std::int32_t blending;
  GLenum blend_equation;
  std::array<GLenum, 4> blend_factors;  // source rgb, destination rgb, source alpha, destination alpha
  std::int32_t depth_mask;
  std::int32_t depth_clamp;
  bool operator==(const AppliedRenderState&) const = default;
};

// Per draw buffer: the blend and colour-write settings GL keeps for each.
struct SavedDrawBuffer {
  GLboolean blending;
  std::array<GLint, 2> equations;  // rgb, alpha
  std::array<GLint, 4> factors;    // source rgb, destination rgb, source alpha, destination alpha
  std::array<GLboolean, 4> color_mask;
  bool operator==(const SavedDrawBuffer&) const = default;
};

// Per viewport index: what glViewport, glDepthRange, glScissor and the scissor test set for every index.
struct SavedViewport {
  std::array<GLfloat, 4> rectangle;
  std::array<GLdouble, 2> depth_range;
  std::array<GLint, 4> scissor;
  GLboolean scissor_test;
  bool operator==(const SavedViewport&) const = default;
};

struct SavedTextureUnit {
  GLint texture_2d, texture_2d_array, sampler;
  bool operator==(const SavedTextureUnit&) const = default;
};

struct SavedUniformBinding {
  GLint buffer;
  GLint64 start, size;
  bool operator==(const SavedUniformBinding&) const = default;
};

// The draw buffers, viewport indices, texture units and uniform-buffer binding points whose state is saved.
// vorn's drawables sample units 0 and 1 and its programs have at most two uniform blocks (bound at their
// block index).
inline constexpr int saved_draw_buffers = 8;
inline constexpr int saved_viewports = 16;
inline constexpr int saved_texture_units = 4;
inline constexpr int saved_uniform_bindings = 4;
inline constexpr int saved_capabilities = 27;

// The settings no render state names that change what a draw leaves in the target; frame_state.cpp lists
// them, each with how it is read and set and the value vorn draws with.
struct FrameSettings {
  std::array<GLboolean, saved_capabilities> capabilities;  // in the order of the table in frame_state.cpp
  std::array<GLuint, 2> stencil_writemask;                 // front, back
  std::array<GLint, 2> polygon_mode;                       // front, back (the same in a core-profile context)
  GLfloat line_width;
  std::array<GLfloat, 4> blend_color;
  GLint provoking_vertex;
  std::array<GLint, 2> clip_control;  // origin, depth mode
  GLint clamp_fragment_color;
};

struct SavedGlState {
  AppliedRenderState render;  // what the render states set, for the buffer-wide settings buffer 0's
  std::array<SavedDrawBuffer, saved_draw_buffers> draw_buffers;
  GLint draw_buffer_count;
  FrameSettings frame;
  std::array<SavedViewport, saved_viewports> viewports;  // index 0's as the application gave it
  GLint viewport_count;
  std::array<GLfloat, 4> clear_color;
  GLdouble clear_depth;
  GLint clear_stencil;
  GLint program;
  GLint vertex_array;
  GLint array_buffer;
  GLint uniform_buffer;
  std::array<SavedUniformBinding, saved_uniform_bindings> uniform_bindings;
  GLint active_texture;
  std::array<SavedTextureUnit, saved_texture_units> texture_units;
  GLint draw_framebuffer;
  GLint read_framebuffer;
  bool compatibility;  // a compatibility-profile context: fixed-function settings that still act on shaders
};

// What vorn set during a frame beyond the render state and the settings the frame forces: each starts as
// the application's and follows vorn's own calls, so that the frame after one that did not end as planned
// tells vorn's settings from those the application made since. frame_state.cpp lists every member with
// where the saved state holds it (FollowedSettings): a new one is added there too.
struct VornSettings {
  std::array<GLint, 4> viewport;
  std::array<GLfloat, 4> clear_color;
  GLdouble clear_depth;
  GLint clear_stencil;
  GLint program;
  GLint vertex_array;
  GLint draw_framebuffer;
  GLint read_framebuffer;
};

// Reads the application's state into `saved` (needs a current context).
void save_gl_state(SavedGlState& saved);

// Sets what vorn relies on for a frame and returns the render-state settings GL then holds, the record that
// the context's draws compare with during the frame.
AppliedRenderState set_frame_state(const SavedGlState& saved);

// Puts back what `save_gl_state` read; `applied` is what the context last set, and becomes the saved render
// state.
void restore_gl_state(const SavedGlState& saved, AppliedRenderState& applied);

// The application's settings before the frame (`saved`) as they stand now: where GL still holds what vorn
// last set there (`applied`, `set`, the forced settings), the saved value; elsewhere the application set
// it since, and what GL holds stays. The bindings vorn does not follow (array and uniform buffers, textures
// and samplers, the active unit) count as vorn's. Reads GL.
SavedGlState state_to_give_back(const SavedGlState& saved, const AppliedRenderState& applied,
                                const VornSettings& set);

// What vorn has set at the start of a frame: the application's values.
VornSettings settings_at_start(const SavedGlState& saved);

}  // namespace vorn::opengl
