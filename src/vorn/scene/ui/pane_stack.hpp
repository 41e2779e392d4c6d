// Instance and operation table of vorn.scene.ui.pane_stack.PaneStack: the application's windows stacked
// front to back, composed into one frame with one batched draw of all their frames, and the mouse events
// routed to them.
#pragma once
#include <Python.h>

#include <cstdint>

#include "tensik/rectangle.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/scene/ui/mouse_state.hpp"
#include "vorn/scene/ui/window.hpp"

namespace vorn::scene {

struct PaneStackObject;

// add_window and draw print their errors and return nothing; the others return None, or null with an
// exception pending.
struct PaneStackTable {
  void (*add_window)(PaneStackObject* self, WindowObject* window, int skip_override);                   // 0
  void (*draw)(PaneStackObject* self, opengl::ContextObject* context, PyObject* engine, int skip_override);  // 1
  PyObject* (*resize_application)(PaneStackObject* self, tensik::RectanglefObject* application_window,
                                  int skip_override);                                                    // 2
  PyObject* (*on_mouse_move)(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override);   // 3
  PyObject* (*on_mouse_wheel)(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override);  // 4
  PyObject* (*on_mouse_press)(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override);  // 5
  PyObject* (*on_mouse_release)(PaneStackObject* self, PyObject* mouse_state, int skip_override);        // 6
};

// PaneStack(): arguments are ignored. Object members hold strong references.
struct PaneStackObject {
  PyObject_HEAD
  const PaneStackTable* table;
  PyObject* application_window;  // Rectanglef last given to resize_application; (0, 0, 1, 1) at first
  PyObject* windows;             // list of Window, front to back; the host property is this list itself
  PyObject* focused_window;      // the Window holding the focus, or None before the first press on one
  PyObject* scene_state;         // the stack's own scene: clear colour (0.2, 0.5, 0.7, 1), back buffer, camera
  PyObject* camera;              // Camera of the application area, also handed to the frame pass
  PyObject* back_buffer;         // BackBuffer, the scene state's target
  std::int32_t cursor;           // cursor code of the last move: 0, or the first non-zero one a window gave
  PyObject* ui_pass;             // BillboardPass collecting every window's frame sprites
  PyObject* ui_texture;          // TextureArray2D, 512 x 512, one layer holding "textures\ui\ui.png"
  bool drawing;                  // a draw is running; a draw of this stack nested in it is refused
  bool pressing;                 // a press is being routed; a press of this stack nested in it is refused
};

}  // namespace vorn::scene
