// vorn.opengl.context: Context, the drawing entry of the GL context that was current when it was made (or
// when its last scene began). It applies render states (only the settings that differ from what it last set), makes draw calls and
// begins and ends scenes.
//
// A Context assumes it is the only one changing the render-state settings of its GL context: it reads
// them from GL once, when it is made, and tracks them from then on.
//
// Typed operations return nothing and never raise: an error is printed as an ignored exception with its
// traceback. The host methods of the same names raise instead.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::opengl {

struct ContextObject;

struct ContextTable {
  // Clears the bound framebuffer: draw buffer 0 to the colour, further draw buffers to 0, depth, stencil.
  void (*clear)(ContextObject* self, PyObject* clear_state, int skip_override);                     // 0
  void (*apply_render_state)(ContextObject* self, PyObject* render_state, int skip_override);       // 1
  // Ends a scene that is still open, binds the scene's target, sets the viewport, uploads the scene
  // block and clears with the scene's clear state.
  void (*begin_scene)(ContextObject* self, PyObject* scene_state, int skip_override);               // 2
  // Restores what the scene's target replaced; nothing when no scene is open.
  void (*end_scene)(ContextObject* self, int skip_override);                                        // 3
  // Sizes below 1 x 1 are raised to 1 x 1.
  void (*set_viewport)(ContextObject* self, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       int skip_override);                                                           // 4
  // Applies the draw state's render state, makes its program current, binds its vertex array and draws
  // `count` indices (indexed vertex array) or vertices from the first.
  void (*draw)(ContextObject* self, GLenum primitive, std::int32_t count, PyObject* draw_state,
               int skip_override);                                                                   // 5
  // What the host method `draw` does with converted arguments: the same checks and errors, raised
  // (None, or null with an exception pending). No override dispatch: for native callers that found the
  // class's own `draw` where they would have called the host method.
  PyObject* (*draw_raising)(ContextObject* self, GLenum primitive, std::int32_t count, PyObject* draw_state);
};

// The render-state settings as last set on GL.
struct AppliedStencilFace {
  GLenum stencil_fail, depth_fail, depth_pass, function;
  GLint reference;
  GLuint mask;
  bool operator==(const AppliedStencilFace&) const = default;
};
struct AppliedRenderState {
  std::int32_t primitive_restart;
  GLuint restart_index;
  std::int32_t culling;
  GLenum cull_face;
  GLenum front_face;
  std::int32_t scissor_test;
  GLint scissor[4];
  std::int32_t stencil_test;
  AppliedStencilFace stencil_front;
  AppliedStencilFace stencil_back;
  std::int32_t depth_test;
  GLenum depth_function;
  GLfloat depth_range[2];
  std::int32_t color_mask[4];
  std::int32_t blending;
  GLenum blend_equation;
  GLenum blend_factors[4];  // source rgb, destination rgb, source alpha, destination alpha
  std::int32_t depth_mask;
  std::int32_t depth_clamp;
  bool operator==(const AppliedRenderState&) const = default;
};

// Context(): wraps the current GL context; raises RuntimeError when there is none.
struct ContextObject {
  PyObject_HEAD
  const ContextTable* table;
  PyObject* texture_units;  // TextureUnits of the context
  PyObject* scene_state;    // the open scene, or None
  PyObject* scene_target;   // the FrameBuffer or BackBuffer the open scene began, or None
  AppliedRenderState applied;
  // The GL context current when it was made, or when its last scene began: the one its draws find objects
  // of (vertex arrays and framebuffers are never shared between contexts).
  gl::ContextTag gl_context;
};

}  // namespace vorn::opengl
