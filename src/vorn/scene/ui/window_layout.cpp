// Window frame layout: the twelve cells of the frame grid, the eleven grab zones, the outer hit rectangle
// and the frame sprites in device coordinates.
#include <algorithm>
#include <iterator>

#include "vorn/runtime/args.hpp"
#include "vorn/scene/sprites/sprite_vertex.hpp"
#include "vorn/scene/ui/window_module.hpp"

namespace vorn::scene::window_module {

namespace {

using opengl::Operation;

// Declared ahead so that the Operation records below can take the wrappers' addresses; the bodies
// follow the public operations.
PyObject* resize_wrapper(PyObject* self, PyObject*);
PyObject* update_window_rectangle_wrapper(PyObject* self, PyObject*);
PyObject* create_vertices_wrapper(PyObject* self, PyObject*);

// Each Operation pairs the method's name string with its own wrapper's address and a qualified
// name, and the operations pass it to overridden, traced and fail.
const Operation op_resize{&str_resize, opengl::wrapper_address(resize_wrapper), "vorn.scene.ui.window.Window.resize"};
const Operation op_update_window_rectangle{&str_update_window_rectangle,
                                           opengl::wrapper_address(update_window_rectangle_wrapper),
                                           "vorn.scene.ui.window.Window.update_window_rectangle"};
const Operation op_create_vertices{&str_create_vertices, opengl::wrapper_address(create_vertices_wrapper),
                                   "vorn.scene.ui.window.Window._create_vertices"};

// One cell of the grid: its member and the column and row edges of its corners.
struct Cell {
  PyObject* WindowObject::*member;
  // Indices into the edge arrays built in layout: columns into xs (0..3) and rows into ys (0..4).
  int left, top, right, bottom;
};
// Three columns by four rows: top border, title bar, content and bottom border. Each cell spans
// from one edge index to the next.
constexpr Cell cells[] = {
    {&WindowObject::top_left_cell, 0, 0, 1, 1},    {&WindowObject::top_cell, 1, 0, 2, 1},
    {&WindowObject::top_right_cell, 2, 0, 3, 1},   {&WindowObject::header_left_cell, 0, 1, 1, 2},
    {&WindowObject::header_cell, 1, 1, 2, 2},      {&WindowObject::header_right_cell, 2, 1, 3, 2},
    {&WindowObject::left_cell, 0, 2, 1, 3},        {&WindowObject::content_cell, 1, 2, 2, 3},
    {&WindowObject::right_cell, 2, 2, 3, 3},       {&WindowObject::bottom_left_cell, 0, 3, 1, 4},
    {&WindowObject::bottom_cell, 1, 3, 2, 4},      {&WindowObject::bottom_right_cell, 2, 3, 3, 4},
};
// Must match content_cell's position in cells: layout leaves that cell out of frame_rects, so the
// content gets no frame sprite.
constexpr std::size_t content_cell_index = 7;

// Stores a new rectangle in a member; -1 when it could not be made.
int store_rectangle(WindowObject* self, PyObject* WindowObject::*member, double min_x, double min_y, double max_x,
                    double max_y) {
  PyObject* rectangle = new_rectangle(min_x, min_y, max_x, max_y);
  // On failure the member keeps its previous rectangle.
  if (!rectangle) return -1;
  // Py_SETREF stores the new reference before dropping the old one.
  Py_SETREF(self->*member, rectangle);
  return 0;
}

// The content's width and height, read through its host attributes.
int content_size(WindowObject* self, double& width, double& height) {
  // Width and height come from attribute lookups, so any content object carrying those attributes
  // as numbers passes.
  Ref content = Ref::borrow(self->content);
  return read_number(content.get(), str_width, width) < 0 || read_number(content.get(), str_height, height) < 0 ? -1
                                                                                                                : 0;
}

// Lays out the frame from the content size, margin and header. For example, m=4, header=20, cw=100
// and ch=50 give xs={0,4,104,108} and ys={0,4,24,74,78}, so the header cell spans (4,4)-(104,24).
// All 12 cells, then all 11 zones, then frame_rects are replaced; any failure returns -1 with an
// exception pending.
int layout(WindowObject* self) {
  double cw, ch;
  if (content_size(self, cw, ch) < 0) return -1;
  const float m = self->margin;
  // Edges are 32-bit floats: the content extents are added in double and rounded once, the rest are
  // single-precision sums.
  const float x2 = narrow_to_float(m + cw);
  const float y2 = m + self->header;
  const float y3 = narrow_to_float(y2 + ch);
  const float xs[4] = {0.0f, m, x2, x2 + m};
  const float ys[5] = {0.0f, m, y2, y3, y3 + m};
  for (const Cell& cell : cells) {
    if (store_rectangle(self, cell.member, xs[cell.left], ys[cell.top], xs[cell.right], ys[cell.bottom]) < 0) {
      return -1;
    }
  }
  // The zones reach 3 pixels beyond the frame to the left, right and below; the title bar's zone starts half a
  // pixel below the top zones; the bottom corners reach 3 pixels inward along the bottom edge.
  struct Zone {
    PyObject* WindowObject::*member;
    double min_x, min_y, max_x, max_y;
  };
  // The bottom zones abut without a gap. With m=4 and cw=100, bottom_left spans x -3..7, bottom
  // spans 7..101 (m+cw-3 in double) and bottom_right spans 101..111.
  const Zone zones[] = {
      {&WindowObject::top_left_zone, -3.0, ys[0], xs[1], ys[1] + 3.0f},
      {&WindowObject::top_zone, xs[1], ys[0], xs[2], ys[1] + 3.0f},
      {&WindowObject::top_right_zone, xs[2], ys[0], xs[3] + 3.0f, ys[1] + 3.0f},
      {&WindowObject::header_left_zone, -3.0, ys[1] + 3.0f, xs[1], ys[2]},
      {&WindowObject::header_zone, xs[1], ys[1] + 3.5f, xs[2], ys[2]},
      {&WindowObject::header_right_zone, xs[2], ys[1] + 3.0f, xs[3] + 3.0f, ys[2]},
      {&WindowObject::left_zone, -3.0, ys[2], xs[1], ys[3]},
      {&WindowObject::right_zone, xs[2], ys[2], xs[3] + 3.0f, ys[3]},
      {&WindowObject::bottom_left_zone, -3.0, ys[3], xs[1] + 3.0f, ys[4] + 3.0f},
      {&WindowObject::bottom_zone, xs[1] + 3.0f, ys[3], m + cw - 3.0, ys[4] + 3.0f},
      {&WindowObject::bottom_right_zone, xs[2] - 3.0f, ys[3], xs[3] + 3.0f, ys[4] + 3.0f},
  };
  // A failure here leaves the cells and the zones stored so far already replaced.
  for (const Zone& zone : zones) {
    if (store_rectangle(self, zone.member, zone.min_x, zone.min_y, zone.max_x, zone.max_y) < 0) return -1;
  }
  // The list is built apart and swapped in only once every append has succeeded.
  Ref frame_rects = Ref::steal(PyList_New(0));
  if (!frame_rects) return -1;
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    // The list takes its own reference to each of the 11 non-content cells, in cells order.
    if (i != content_cell_index && PyList_Append(frame_rects.get(), self->*cells[i].member) < 0) return -1;
  }
  Py_SETREF(self->frame_rects, frame_rects.release());
  return 0;
}

// A frame sprite: the cell moved to the window's position, mapped to device coordinates.
PyObject* frame_record(WindowObject* self, const tensik::RectanglefObject* cell, const tensik::Vector2fObject* position,
                       float width, float height, const tensik::float4& color) {
  // Zero-initialised, so any field not set below stays zero.
  SpriteVertex record{};
  // Cell coordinates are window-local; adding the window's position makes them application
  // coordinates before the device mapping.
  record._pos_min = {narrow_to_float(device_x(position->x + cell->min_x, width)),
                     narrow_to_float(device_y(position->y + cell->min_y, height))};
  record._pos_max = {narrow_to_float(device_x(position->x + cell->max_x, width)),
                     narrow_to_float(device_y(position->y + cell->max_y, height))};
  // Each sprite samples its whole texture.
  record._tex_min = {0.0f, 0.0f};
  record._tex_max = {1.0f, 1.0f};
  record._color = color;
  record._outline_color = {0.0f, 0.0f, 0.0f, 0.0f};
  record._glow_color = {0.0f, 0.0f, 0.0f, 0.0f};
  // Higher window depth values map to larger depths through stacking_depth.
  record._depth = narrow_to_float(stacking_depth(self->depth));
  record._scale = 1.0f;
  record._layer = 0.0f;
  record._id = self->id;
  return sprite_vertex_to_dict(record);
}

int frame_records(WindowObject* self) {
  Ref vertices = Ref::steal(PyList_New(0));
  if (!vertices) return -1;
  // Both the Ref and ui_vertices hold the new list. It is filled in place, so a failure part-way
  // leaves ui_vertices with only the records added so far.
  Py_SETREF(self->ui_vertices, Py_NewRef(vertices.get()));
  // Focus picks the tint: opaque white when focused, and red 0.5, blue 0.5 otherwise.
  const tensik::float4 color = self->focused ? tensik::float4{1.0f, 1.0f, 1.0f, 1.0f}
                                             : tensik::float4{0.5f, 0.0f, 0.5f, 1.0f};
  Ref position_held = Ref::borrow(self->position);
  Ref application = Ref::borrow(self->application_window);
  auto* position = instance_of<tensik::Vector2fObject>(position_held.get(), vector2f_type);
  double width = 0.0, height = 0.0;
  if (!position || read_number(application.get(), str_width, width) < 0 ||
      read_number(application.get(), str_height, height) < 0) {
    return -1;
  }
  const float w = narrow_to_float(width), h = narrow_to_float(height);
  Ref rects = Ref::borrow(self->frame_rects);
  // Only a list or list subclass is accepted; anything else raises TypeError with the host's
  // not-iterable wording.
  if (!PyList_Check(rects.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(rects.get())->tp_name);
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rects.get()); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(rects.get(), i));
    auto* cell = instance_of<tensik::RectanglefObject>(item.get(), rectanglef_type);
    // The area check runs once per cell, so when frame_rects is empty a zero width or height
    // raises nothing.
    if (!cell || check_area(w, h) < 0) return -1;
    Ref record = Ref::steal(frame_record(self, cell, position, w, h, color));
    if (!record || PyList_Append(vertices.get(), record.get()) < 0) return -1;
  }
  return 0;
}

// The outer hit rectangle reaches 3 pixels beyond the frame to the left, right and below, matching
// the zones. For example, position (10,20) with m=4, header=20, cw=100 and ch=50 gives a 108×78
// frame and the rectangle (7,20)-(121,101).
int outer_rectangle(WindowObject* self) {
  double cw, ch, px, py;
  Ref position = Ref::borrow(self->position);
  if (content_size(self, cw, ch) < 0 || read_number(position.get(), str_x, px) < 0 ||
      read_number(position.get(), str_y, py) < 0) {
    return -1;
  }
  const double m = self->margin;
  const float outer_width = narrow_to_float(2.0 * m + cw);
  const float outer_height = narrow_to_float(2.0 * m + self->header + ch);
  return store_rectangle(self, &WindowObject::window_rectangle, px - 3.0, py, px + outer_width + 3.0,
                         py + outer_height + 3.0);
}

}  // namespace

// ----------------------------------------------------------------------------------------- operations

PyObject* resize(WindowObject* self, int skip_override) {
  PyObject* result = nullptr;
  // When overridden, the override's result passes through traced instead of running the native
  // body.
  if (opengl::overridden(op_resize, skip_override, self, result)) return opengl::traced(op_resize, result);
  // Re-lays the frame, then rebuilds the sprites through the table with skip flag 0.
  if (layout(self) < 0 || !Ref::steal(self->table->create_vertices(self, 0))) return opengl::fail(op_resize);
  Py_RETURN_NONE;
}

PyObject* update_window_rectangle(WindowObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_update_window_rectangle, skip_override, self, result)) {
    return opengl::traced(op_update_window_rectangle, result);
  }
  if (outer_rectangle(self) < 0) return opengl::fail(op_update_window_rectangle);
  Py_RETURN_NONE;
}

PyObject* create_vertices(WindowObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_create_vertices, skip_override, self, result)) {
    return opengl::traced(op_create_vertices, result);
  }
  if (frame_records(self) < 0) return opengl::fail(op_create_vertices);
  Py_RETURN_NONE;
}

namespace {

WindowObject* cast(PyObject* self) { return reinterpret_cast<WindowObject*>(self); }

// The method table binds these wrappers, which pass 1 for skip_override; native callers go through
// the table with 0.
PyObject* resize_wrapper(PyObject* self, PyObject*) { return resize(cast(self), 1); }
PyObject* update_window_rectangle_wrapper(PyObject* self, PyObject*) { return update_window_rectangle(cast(self), 1); }
PyObject* create_vertices_wrapper(PyObject* self, PyObject*) { return create_vertices(cast(self), 1); }

}  // namespace

// The all-null entry ends the table.
PyMethodDef layout_methods[] = {
    {"resize", resize_wrapper, METH_NOARGS, "Window.resize(self)"},
    {"update_window_rectangle", update_window_rectangle_wrapper, METH_NOARGS, "Window.update_window_rectangle(self)"},
    {"_create_vertices", create_vertices_wrapper, METH_NOARGS, "Window._create_vertices(self)"},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------------ helpers

double stacking_depth(std::int32_t depth) {
  // For example, 50 gives 0.5 and 99 gives 0.99, and a negative depth gives a negative value.
  if (depth <= 99) return depth / 100.0;
  // Past 99 the depth keeps rising towards 1.0 without reaching it; the cap stays below 1.0 in a 24-bit
  // depth buffer too.
  constexpr double nearest_to_far = 1.0 - 1.0 / (1 << 20);
  // The formula meets the linear part at 99 (1 - 0.99/99 = 0.99) and gives 0.9901 at 100. The cap
  // 1 - 2^-20 takes over from about depth 1038091.
  return std::min(1.0 - 0.99 / depth, nearest_to_far);
}

int check_area(float width, float height) {
  // A NaN width or height passes, since NaN compares unequal to zero.
  if (width != 0.0f && height != 0.0f) return 0;
  // Raises the host's float-division error before the coordinates are mapped with these sizes.
  PyErr_SetString(PyExc_ZeroDivisionError, "float division");
  return -1;
}

int read_number(PyObject* object, PyObject* attribute, double& out) {
  Ref value = Ref::steal(PyObject_GetAttr(object, attribute));
  // Returns -1 with the exception of whichever step failed: the attribute lookup or the
  // conversion.
  return value ? to_double(value.get(), out) : -1;
}

PyObject* new_rectangle(double min_x, double min_y, double max_x, double max_y) {
  // Calls the type object with four host floats and returns a new reference, or null with an
  // exception pending.
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(rectanglef_type), "dddd", min_x, min_y, max_x, max_y);
}

PyObject* new_vector2f(double x, double y) {
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(vector2f_type), "dd", x, y);
}

}  // namespace vorn::scene::window_module
