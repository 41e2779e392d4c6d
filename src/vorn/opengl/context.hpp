// vorn.opengl.context: Context, the drawing entry of the GL context that was current when it was made (or
// when its last scene began). It applies render states (only the settings that differ from what it last
// set), makes draw calls and begins and ends scenes.
//
// The GL context belongs to the application, which changes its state as it likes between vorn's frames. A
// frame saves the application's state when it begins, sets what vorn relies on and puts the application's
// state back when it ends. Each frame has one owner that ends it: the scope that opened it (PaneStack.draw,
// through ContextFrame), or the scene the application began outside any frame, at its end. Within a frame the
// context tracks the render-state settings it applied and sets only those that differ.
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
  // block and clears with the scene's clear state. Outside a frame it opens one that the scene ends. When a
  // step fails (a target that cannot be drawn into among them), the steps before are undone: no scene is
  // open and a frame it opened is closed.
  void (*begin_scene)(ContextObject* self, PyObject* scene_state, int skip_override);               // 2
  // Restores what the scene's target replaced, and closes the frame the scene opened; nothing when no
  // scene is open. Refused while another GL context is current than the one the scene began in, and while
  // a scene that another Context began after this one's in the same GL context is open.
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
  // A frame for a scope: opens one and gives its number, or 0 when a frame of a scope is open already (a
  // stack drawn from inside another's frame), which the scope then joins. A scene the application left open
  // (an error skipped its end) is ended first and its frame given back (frame.hpp). `refused_frame`, with
  // RuntimeError pending, while a scene another Context began after that one in the same GL context is open.
  std::uint64_t (*begin_frame)(ContextObject* self);
  // Closes frame number `frame` if it is still open, putting the application's state back; nothing for 0.
  // Never raises.
  void (*end_frame)(ContextObject* self, std::uint64_t frame);
};

// Who ends a frame: the scope that opened it, or the scene the application began outside any frame.
enum class FrameOwner : std::uint8_t { scope, scene };

struct Frame;  // frame.hpp

// What begin_frame gives when it refuses to open a frame (RuntimeError pending).
inline constexpr std::uint64_t refused_frame = ~std::uint64_t{0};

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
  Frame* frame;  // the open frame (frame.hpp), or null; it tells whether the open scene began in it
  // While the next frame ends a scene left open: that end gives the frame back setting by setting.
  bool giving_back;
  // The open scene's GL context, what its target bound for drawing and the viewport vorn set last in it, for
  // ending it once an error left it open.
  gl::ContextTag scene_context;
  const void* scene_mark;
  GLint scene_framebuffer;
  GLint scene_viewport[4];
};

// Owns a frame for its lifetime: opens one on the context (or joins the one a scope has open) and closes
// what it opened on every way out.
class ContextFrame {
 public:
  explicit ContextFrame(ContextObject* context) : context_(context), frame_(context->table->begin_frame(context)) {}
  ~ContextFrame() { context_->table->end_frame(context_, frame_); }
  // The frame could not open (RuntimeError pending): the scope draws nothing.
  bool refused() const { return frame_ == refused_frame; }
  ContextFrame(const ContextFrame&) = delete;
  ContextFrame& operator=(const ContextFrame&) = delete;

 private:
  ContextObject* context_;
  std::uint64_t frame_;
};

}  // namespace vorn::opengl
