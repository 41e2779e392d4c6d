// Window pointer input and focus: the hit test, the focus flag, arming drags on a press and carrying them
// out on moves, and the cursor code of the frame part under the pointer.
#include "vorn/runtime/args.hpp"
#include "vorn/scene/ui/window_module.hpp"

namespace vorn::scene::window_module {

namespace {

using opengl::Operation;

PyObject* on_mouse_move_wrapper(PyObject* self, PyObject* mouse_state);
PyObject* on_mouse_press_wrapper(PyObject* self, PyObject* mouse_state);
PyObject* contains_point_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* set_focus_wrapper(PyObject* self, PyObject* focused);

const Operation op_on_mouse_move{&str_on_mouse_move, opengl::wrapper_address(on_mouse_move_wrapper),
                                 "vorn.scene.ui.window.Window.on_mouse_move"};
const Operation op_on_mouse_press{&str_on_mouse_press, opengl::wrapper_address(on_mouse_press_wrapper),
                                  "vorn.scene.ui.window.Window.on_mouse_press"};
const Operation op_contains_point{&str_contains_point, opengl::wrapper_address(contains_point_wrapper),
                                  "vorn.scene.ui.window.Window.contains_point"};
const Operation op_set_focus{&str_set_focus, opengl::wrapper_address(set_focus_wrapper),
                             "vorn.scene.ui.window.Window.set_focus"};

// Cursor codes.
constexpr std::int32_t normal_pointer = 0;
constexpr std::int32_t vertical_resize = 5;
constexpr std::int32_t horizontal_resize = 6;
constexpr std::int32_t rising_diagonal_resize = 7;   // top-right and bottom-left corners
constexpr std::int32_t falling_diagonal_resize = 8;  // top-left and bottom-right corners

// The pointer relative to the window's position, cut toward zero to whole pixels by the host's integer
// conversion (whose errors a NaN or huge position raises).
int local_position(WindowObject* self, const MouseStateObject* mouse, std::int32_t& lx, std::int32_t& ly) {
  Ref position = Ref::borrow(self->position);
  double px, py;
  if (read_number(position.get(), str_x, px) < 0 || read_number(position.get(), str_y, py) < 0) return -1;
  Ref x = Ref::steal(PyFloat_FromDouble(mouse->x - px));
  Ref y = Ref::steal(x ? PyFloat_FromDouble(mouse->y - py) : nullptr);
  return y && to_int32(x.get(), lx) == 0 && to_int32(y.get(), ly) == 0 ? 0 : -1;
}

// Whether grab zone `zone` holds the window-local point: 1 or 0, or -1 with an exception pending.
int hit(WindowObject* self, PyObject* WindowObject::*zone, float x, float y) {
  Ref held = Ref::borrow(self->*zone);
  auto* rectangle = instance_of<tensik::RectanglefObject>(held.get(), rectanglef_type);
  if (!rectangle) return -1;
  return rectangle->table->contains_point(rectangle, x, y, 0) ? 1 : 0;
}

// The first of `zones` that holds the point: its index, or -1 for none, or -2 with an exception pending.
template <std::size_t N>
int first_hit(WindowObject* self, PyObject* WindowObject::* const (&zones)[N], float x, float y) {
  for (std::size_t i = 0; i < N; ++i) {
    const int found = hit(self, zones[i], x, y);
    if (found < 0) return -2;
    if (found) return static_cast<int>(i);
  }
  return -1;
}

// Arms the drags of the zones under the window-local point; flags are only ever set here.
int arm(WindowObject* self, float x, float y) {
  using W = WindowObject;
  struct Grab {
    PyObject* W::*zones[2];  // the second is tested only when the first misses
    std::int32_t W::*flags[2];
  };
  const Grab grabs[] = {
      {{&W::left_zone, &W::header_left_zone}, {&W::resizing_left, nullptr}},
      {{&W::right_zone, &W::header_right_zone}, {&W::resizing_right, nullptr}},
      {{&W::top_zone, nullptr}, {&W::resizing_top, nullptr}},
      {{&W::bottom_zone, nullptr}, {&W::resizing_bottom, nullptr}},
      {{&W::top_left_zone, nullptr}, {&W::resizing_top, &W::resizing_left}},
      {{&W::bottom_right_zone, nullptr}, {&W::resizing_bottom, &W::resizing_right}},
      {{&W::top_right_zone, nullptr}, {&W::resizing_top, &W::resizing_right}},
      {{&W::bottom_left_zone, nullptr}, {&W::resizing_bottom, &W::resizing_left}},
      {{&W::header_zone, nullptr}, {&W::moving, nullptr}},
  };
  for (const Grab& grab : grabs) {
    int found = hit(self, grab.zones[0], x, y);
    if (found == 0 && grab.zones[1]) found = hit(self, grab.zones[1], x, y);
    if (found < 0) return -1;
    if (!found) continue;
    for (auto flag : grab.flags) {
      if (flag) self->*flag = 1;
    }
  }
  return 0;
}

// The cursor code of the frame part under the window-local point, first hit wins; the title bar has none.
int zone_code(WindowObject* self, float x, float y, std::int32_t& code) {
  using W = WindowObject;
  static PyObject* W::* const zones[] = {&W::left_zone,     &W::right_zone,       &W::header_left_zone,
                                         &W::header_right_zone, &W::top_zone,   &W::bottom_zone,
                                         &W::top_left_zone, &W::bottom_right_zone, &W::top_right_zone,
                                         &W::bottom_left_zone};
  static constexpr std::int32_t codes[] = {horizontal_resize,       horizontal_resize,       horizontal_resize,
                                           horizontal_resize,       vertical_resize,         vertical_resize,
                                           falling_diagonal_resize, falling_diagonal_resize, rising_diagonal_resize,
                                           rising_diagonal_resize};
  const int found = first_hit(self, zones, x, y);
  if (found == -2) return -1;
  code = found < 0 ? normal_pointer : codes[found];
  return 0;
}

// position = Vector2f(position.x + dx, position.y + dy), in host arithmetic.
int move_position(WindowObject* self, double dx, double dy) {
  Ref position = Ref::borrow(self->position);
  double px, py;
  if (read_number(position.get(), str_x, px) < 0 || read_number(position.get(), str_y, py) < 0) return -1;
  PyObject* moved = new_vector2f(px + dx, py + dy);
  if (!moved) return -1;
  Py_SETREF(self->position, moved);
  return 0;
}

// resize_content with the content's max corner moved by (dx, dy) in 32-bit floats (the min corner stays),
// then update_window_rectangle; both through the table.
int grow_content(WindowObject* self, float dx, float dy) {
  Ref content_held = Ref::borrow(self->content);
  auto* content = instance_of<tensik::RectanglefObject>(content_held.get(), rectanglef_type);
  if (!content) return -1;
  Ref grown = Ref::steal(new_rectangle(content->min_x, content->min_y, content->max_x + dx, content->max_y + dy));
  if (!grown) return -1;
  auto* rectangle = reinterpret_cast<tensik::RectanglefObject*>(grown.get());
  if (!Ref::steal(self->table->resize_content(self, rectangle, 0))) return -1;
  return Ref::steal(self->table->update_window_rectangle(self, 0)) ? 0 : -1;
}

// One edge pair of a move: 1 when the first edge's drag ran (it moves the window and shrinks the content),
// 2 when the second's ran (it grows the content), 0 when neither is armed with the button held (both are
// cleared then); -1 with an exception pending.
int drag_edges(WindowObject* self, const MouseStateObject* mouse, std::int32_t WindowObject::*first,
               std::int32_t WindowObject::*second, bool vertical) {
  const std::int32_t delta = vertical ? mouse->dy : mouse->dx;
  const float change = static_cast<float>(delta);
  if (self->*first && mouse->pressed) {
    if (move_position(self, vertical ? 0 : delta, vertical ? delta : 0) < 0 ||
        grow_content(self, vertical ? 0.0f : -change, vertical ? -change : 0.0f) < 0) {
      return -1;
    }
    return 1;
  }
  if (self->*second && mouse->pressed) {
    return grow_content(self, vertical ? 0.0f : change, vertical ? change : 0.0f) < 0 ? -1 : 2;
  }
  self->*first = 0;
  self->*second = 0;
  return 0;
}

int move(WindowObject* self, const MouseStateObject* mouse, std::int32_t& code) {
  std::int32_t lx, ly;
  if (local_position(self, mouse, lx, ly) < 0) return -1;
  if (self->is_fullscreen) return 0;
  const int v = drag_edges(self, mouse, &WindowObject::resizing_top, &WindowObject::resizing_bottom, true);
  if (v < 0) return -1;
  const int h = drag_edges(self, mouse, &WindowObject::resizing_left, &WindowObject::resizing_right, false);
  if (h < 0) return -1;
  if (self->moving && mouse->pressed) {
    if (move_position(self, mouse->dx, mouse->dy) < 0 || !Ref::steal(self->table->update_window_rectangle(self, 0)) ||
        !Ref::steal(self->table->create_vertices(self, 0))) {
      return -1;
    }
  } else {
    self->moving = 0;
  }
  if (v != 0) {
    // Top with left and bottom with right share a diagonal, as do top with right and bottom with left.
    code = h == 0 ? vertical_resize : (h == v ? falling_diagonal_resize : rising_diagonal_resize);
    return 0;
  }
  if (h != 0) {
    code = horizontal_resize;
    return 0;
  }
  // The zones are window-local and a move does not change them: the point is the one taken before it.
  return zone_code(self, static_cast<float>(lx), static_cast<float>(ly), code);
}

PyObject* window_object(WindowObject* self) { return reinterpret_cast<PyObject*>(self); }

}  // namespace

// ----------------------------------------------------------------------------------------- operations

bool contains_point(WindowObject* self, float x, float y, int skip_override) {
  bool answer = false;
  if (opengl::overridden_plain(op_contains_point, skip_override, self, answer, x, y)) return answer;
  Ref rectangle_held = Ref::borrow(self->is_fullscreen ? self->application_window : self->window_rectangle);
  auto* rectangle = instance_of<tensik::RectanglefObject>(rectangle_held.get(), rectanglef_type);
  if (!rectangle) {
    opengl::report(op_contains_point);
    return false;
  }
  return rectangle->table->contains_point(rectangle, x, y, 0);
}

PyObject* set_focus(WindowObject* self, bool focused, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_set_focus, skip_override, self, result, focused)) {
    return opengl::traced(op_set_focus, result);
  }
  self->focused = focused ? 1 : 0;
  if (!Ref::steal(self->table->create_vertices(self, 0))) return opengl::fail(op_set_focus);
  Py_RETURN_NONE;
}

bool on_mouse_press(WindowObject* self, MouseStateObject* mouse_state, int skip_override) {
  bool answer = false;
  if (opengl::overridden_plain(op_on_mouse_press, skip_override, self, answer, as_object(mouse_state))) return answer;
  Ref keep = Ref::borrow(window_object(self));
  Ref mouse = Ref::borrow(as_object(mouse_state));
  std::int32_t lx, ly;
  if (local_position(self, mouse_state, lx, ly) < 0 ||
      (!self->is_fullscreen && arm(self, static_cast<float>(lx), static_cast<float>(ly)) < 0)) {
    opengl::report(op_on_mouse_press);
  }
  return false;
}

std::int32_t on_mouse_move(WindowObject* self, MouseStateObject* mouse_state, int skip_override) {
  std::int32_t code = 0;
  if (opengl::overridden_plain(op_on_mouse_move, skip_override, self, code, as_object(mouse_state))) return code;
  Ref keep = Ref::borrow(window_object(self));
  Ref mouse = Ref::borrow(as_object(mouse_state));
  if (move(self, mouse_state, code) < 0) {
    opengl::report(op_on_mouse_move);
    return 0;
  }
  return code;
}

namespace {

WindowObject* cast(PyObject* self) { return reinterpret_cast<WindowObject*>(self); }

// The argument of the two mouse methods; null with an exception pending.
MouseStateObject* mouse_argument(PyObject* mouse_state) {
  if (check_argument_type(mouse_state, mouse_state_type, "mouse_state", false) < 0) return nullptr;
  return reinterpret_cast<MouseStateObject*>(mouse_state);
}

PyObject* on_mouse_move_wrapper(PyObject* self, PyObject* mouse_state) {
  MouseStateObject* mouse = mouse_argument(mouse_state);
  return mouse ? PyLong_FromLong(on_mouse_move(cast(self), mouse, 1)) : opengl::fail(op_on_mouse_move);
}

PyObject* on_mouse_press_wrapper(PyObject* self, PyObject* mouse_state) {
  MouseStateObject* mouse = mouse_argument(mouse_state);
  return mouse ? PyBool_FromLong(on_mouse_press(cast(self), mouse, 1)) : opengl::fail(op_on_mouse_press);
}

PyObject* contains_point_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_x, str_y};
  PyObject* values[2];
  float x, y;
  if (parse_arguments("contains_point", args, kwargs, names, 2, values) < 0 || to_float(values[0], x) < 0 ||
      to_float(values[1], y) < 0) {
    return opengl::fail(op_contains_point);
  }
  return PyBool_FromLong(contains_point(cast(self), x, y, 1));
}

PyObject* set_focus_wrapper(PyObject* self, PyObject* focused) {
  bool flag;
  if (to_bool(focused, flag) < 0) return opengl::fail(op_set_focus);
  return set_focus(cast(self), flag, 1);
}

}  // namespace

PyMethodDef input_methods[] = {
    {"on_mouse_move", on_mouse_move_wrapper, METH_O, "Window.on_mouse_move(self, MouseState mouse_state) -> int"},
    {"on_mouse_press", on_mouse_press_wrapper, METH_O, "Window.on_mouse_press(self, MouseState mouse_state) -> bool"},
    {"contains_point", method(contains_point_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Window.contains_point(self, float x, float y) -> bool"},
    {"set_focus", set_focus_wrapper, METH_O, "Window.set_focus(self, bool focused)"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vorn::scene::window_module
