// Instance of vorn.scene.ui.mouse_state.MouseState: the mouse-event record the application fills and passes
// to the pane stack and its windows. No typed operations; the window module reads the members directly.
#pragma once
#include <Python.h>

#include <cstdint>

namespace vorn::scene {

// MouseState(pressed=0, x=0, y=0, dx=0, dy=0, wheel=0): every field a settable signed 32-bit integer.
struct MouseStateObject {
  PyObject_HEAD
  std::int32_t pressed;  // non-zero while the mouse button is held
  std::int32_t x;        // pointer position in application pixels, origin top-left
  std::int32_t y;        // y down
  std::int32_t dx;       // movement since the previous event, pixels
  std::int32_t dy;
  std::int32_t wheel;    // wheel steps of a wheel event, positive away from the user
};

}  // namespace vorn::scene
