// Instance and operation table of vorn.scene.ui.window.Window: a framed, movable, resizable pane showing the
// colour texture of its own scene state inside a frame of sprites (or over the whole application area
// when it is full-screen). The pane stack calls slots 11 to 13 through the table and reads and writes
// `depth` and reads `is_fullscreen` as members.
//
// Application pixels have their origin at the top-left of the application area, y down; window-local
// pixels (the frame cells and grab zones) have theirs at `position`, the outer frame's top-left corner.
#pragma once
#include <Python.h>

#include <cstdint>

#include "tensik/rectangle.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/scene/ui/mouse_state.hpp"

namespace vorn::scene {

struct WindowObject;

// Slots 10 to 12 never raise: an error is printed as ignored and the answer is 0 / false. Every other
// slot returns None, or null with an exception pending.
struct WindowTable {
  PyObject* (*draw_scene)(WindowObject* self, opengl::ContextObject* context, PyObject* engine,
                          int skip_override);                                                             // 0
  PyObject* (*draw_window)(WindowObject* self, PyObject* context, PyObject* billboard_pass, int skip_override);  // 1
  PyObject* (*draw_ui)(WindowObject* self, PyObject* billboard_pass, int skip_override);                  // 2
  PyObject* (*draw_content)(WindowObject* self, PyObject* texture, PyObject* context, int skip_override);  // 3
  PyObject* (*draw_fullscreen_content)(WindowObject* self, PyObject* texture, PyObject* context,
                                       int skip_override);                                                // 4
  PyObject* (*resize_application)(WindowObject* self, tensik::RectanglefObject* application_window,
                                  int skip_override);                                                     // 5
  PyObject* (*resize_content)(WindowObject* self, tensik::RectanglefObject* content, int skip_override);  // 6
  PyObject* (*resize)(WindowObject* self, int skip_override);                                             // 7
  PyObject* (*update_window_rectangle)(WindowObject* self, int skip_override);                            // 8
  PyObject* (*create_vertices)(WindowObject* self, int skip_override);                                    // 9
  std::int32_t (*on_mouse_move)(WindowObject* self, MouseStateObject* mouse_state, int skip_override);    // 10
  bool (*on_mouse_press)(WindowObject* self, MouseStateObject* mouse_state, int skip_override);           // 11
  bool (*contains_point)(WindowObject* self, float x, float y, int skip_override);                        // 12
  PyObject* (*set_focus)(WindowObject* self, bool focused, int skip_override);                            // 13
};

// Window(id, position, content, application_window, scene_state, header=20, margin=1, is_fullscreen=False).
// Object members hold strong references; a new window starts with them None and its numbers 0.
struct WindowObject {
  PyObject_HEAD
  const WindowTable* table;
  float id;                        // pick identifier of the content quad and the frame sprites
  PyObject* position;              // Vector2f: top-left corner of the outer frame, application pixels
  std::int32_t depth;              // stacking depth, 0 in front; set by the pane stack
  PyObject* application_window;    // Rectanglef: the whole drawing area; its width and height are used
  PyObject* window_rectangle;      // Rectanglef: outer hit rectangle, application pixels
  PyObject* content;               // Rectanglef: its width and height size the content area
  PyObject* scene_state;           // SceneState: the window's own scene, shown as its content
  std::int32_t is_fullscreen;      // no frame; covers the application area
  PyObject* top_left_cell;         // the twelve frame cells, Rectanglef in window-local pixels
  PyObject* top_cell;
  PyObject* top_right_cell;
  PyObject* header_left_cell;
  PyObject* header_cell;
  PyObject* header_right_cell;
  PyObject* left_cell;
  PyObject* content_cell;
  PyObject* right_cell;
  PyObject* bottom_left_cell;
  PyObject* bottom_cell;
  PyObject* bottom_right_cell;
  PyObject* top_left_zone;         // the eleven grab zones, Rectanglef in window-local pixels
  PyObject* top_zone;
  PyObject* top_right_zone;
  PyObject* header_left_zone;
  PyObject* header_zone;
  PyObject* header_right_zone;
  PyObject* left_zone;
  PyObject* right_zone;
  PyObject* bottom_left_zone;
  PyObject* bottom_zone;
  PyObject* bottom_right_zone;
  float header;                    // title-bar height, pixels
  float margin;                    // border width, pixels
  PyObject* frame_rects;           // list: the eleven drawn cells (all but content_cell), in cell order
  PyObject* ui_vertices;           // list: one sprite record in dict form per item of frame_rects
  std::int32_t resizing_bottom;    // drag state, 0 or 1: set by a press, cleared by a move without button
  std::int32_t resizing_top;
  std::int32_t resizing_left;
  std::int32_t resizing_right;
  std::int32_t moving;
  std::int32_t focused;
  PyObject* program;               // the content quad: Program of the "screen_aligned_quad" shaders,
  PyObject* vertex_buffer;         //   PosVertexBuffer holding (0, 0, 0),
  PyObject* render_state;          //   its render state,
  PyObject* vertex_array;          //   vertex array (not indexed),
  PyObject* draw_state;            //   draw state,
  PyObject* vertex_description;    //   and vertex description (location 0: three floats at byte 0)
};

}  // namespace vorn::scene
