// vorn.opengl.context: Context, the drawing entry of the GL context that was current when it was made (or
// when its last scene began). It applies render states (only the settings that differ from what it last
// set), makes draw calls and begins and ends scenes.
//
// The GL context belongs to the application, which changes its state as it likes between vorn's frames. A
// frame (PaneStack.draw, or a scene the application begins and ends on the context) saves the application's
// state when it begins, sets what vorn relies on and puts the application's state back when it ends. Within
// a frame the context tracks the render-state settings it applied and sets only those that differ.
//
// Typed operations return nothing and never raise: an error is printed as an ignored exception with its
// traceback. The host methods of the same names raise instead.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

#include "vorn/opengl/frame_state.hpp"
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
  // A frame: the first begin saves the application's GL state and sets vorn's, the matching last end puts the
  // application's back. Frames nest; only the outermost saves and restores. Never raise.
  void (*begin_frame)(ContextObject* self);
  void (*end_frame)(ContextObject* self);
};

// Context(): wraps the current GL context; raises RuntimeError when there is none.
struct ContextObject {
  PyObject_HEAD
  const ContextTable* table;
  PyObject* texture_units;  // TextureUnits of the context
  PyObject* scene_state;    // the open scene, or None
  PyObject* scene_target;   // the FrameBuffer or BackBuffer the open scene began, or None
  AppliedRenderState applied;  // valid within a frame, and right after one
  // The GL context current when it was made, when its last scene began or when a draw found another one
  // current: the one its draws find objects of (vertex arrays and framebuffers are never shared between
  // contexts); `gl_mark` tells at a glance whether it is still current (vorn::current_context_mark).
  gl::ContextTag gl_context;
  const void* gl_mark;
  std::int32_t frames;         // frames open
  bool scene_frame;            // the open scene began the frame (a scene the application began)
  vorn::gl::ContextTag frame_context;  // the GL context the outermost frame began in; 0 when none is open
  SavedGlState saved;          // the application's state, while the outermost frame is open
};

// Opens a frame on the context for its lifetime, closed on every way out.
class ContextFrame {
 public:
  explicit ContextFrame(ContextObject* context) : context_(context) { context_->table->begin_frame(context_); }
  ~ContextFrame() { context_->table->end_frame(context_); }
  ContextFrame(const ContextFrame&) = delete;
  ContextFrame& operator=(const ContextFrame&) = delete;

 private:
  ContextObject* context_;
};

}  // namespace vorn::opengl
