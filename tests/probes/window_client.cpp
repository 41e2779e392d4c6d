// vorn_probes.window_client: reads the members of Window and PaneStack directly and calls their typed
// operations (and FrameBlit's) through the tables, as another module of the system does.
#include <cstdint>

#include "tensik/rectangle.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/display/frame_blit.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"
#include "vorn/scene/ui/mouse_state.hpp"
#include "vorn/scene/ui/pane_stack.hpp"
#include "vorn/scene/ui/window.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::scene::MouseStateObject;
using vorn::scene::PaneStackObject;
using vorn::scene::WindowObject;
using W = WindowObject;

// Type objects that import_classes fills in at load through the addresses in its bindings.
// as_window, as_stack and the "O!" check in frame_blit_draw all read them when a probe function is
// called.
PyTypeObject* window_type;
PyTypeObject* pane_stack_type;
PyTypeObject* frame_blit_type;

// Returns null when check_argument_type reports failure with a value below zero, so each caller
// can return null straight away. On success the object is reinterpreted as the window layout.
WindowObject* as_window(PyObject* object) {
  if (vorn::check_argument_type(object, window_type, "window", false) < 0) return nullptr;
  return reinterpret_cast<WindowObject*>(object);
}
PaneStackObject* as_stack(PyObject* object) {
  if (vorn::check_argument_type(object, pane_stack_type, "stack", false) < 0) return nullptr;
  return reinterpret_cast<PaneStackObject*>(object);
}
// A mouse state, or null for None (the operations refuse it themselves).
MouseStateObject* as_mouse(PyObject* object) {
  return object == Py_None ? nullptr : reinterpret_cast<MouseStateObject*>(object);
}

// Sets `key` of `dict` to a new reference; false when it was null.
bool put(PyObject* dict, const char* key, PyObject* value) {
  // Ref::steal takes the caller's new reference, so it is released whether or not the insertion
  // succeeds; PyDict_SetItemString adds its own reference. A null value, from a failed conversion,
  // short-circuits before the dictionary is touched and leaves that conversion's exception to
  // propagate.
  Ref held = Ref::steal(value);
  return held && PyDict_SetItemString(dict, key, held.get()) == 0;
}

// ----------------------------------------------------------------------------------------------- Window

// Every member, by name: numbers as numbers, objects as they are held.
PyObject* window_members(PyObject*, PyObject* object) {
  WindowObject* w = as_window(object);
  if (!w) return nullptr;
  // A table of pointers to members lets one loop copy every object field: `w->*m.member` reads
  // that field from this particular window.
  struct Member {
    const char* name;
    PyObject* W::*member;
  };
  // Built at compile time and shared by every call. The dictionary keys are the field names, so a
  // probe can compare fields by name.
  static constexpr Member objects[] = {
      {"position", &W::position}, {"application_window", &W::application_window},
      {"window_rectangle", &W::window_rectangle}, {"content", &W::content}, {"scene_state", &W::scene_state},
      {"top_left_cell", &W::top_left_cell}, {"top_cell", &W::top_cell}, {"top_right_cell", &W::top_right_cell},
      {"header_left_cell", &W::header_left_cell}, {"header_cell", &W::header_cell},
      {"header_right_cell", &W::header_right_cell}, {"left_cell", &W::left_cell}, {"content_cell", &W::content_cell},
      {"right_cell", &W::right_cell}, {"bottom_left_cell", &W::bottom_left_cell}, {"bottom_cell", &W::bottom_cell},
      {"bottom_right_cell", &W::bottom_right_cell}, {"top_left_zone", &W::top_left_zone}, {"top_zone", &W::top_zone},
      {"top_right_zone", &W::top_right_zone}, {"header_left_zone", &W::header_left_zone},
      {"header_zone", &W::header_zone}, {"header_right_zone", &W::header_right_zone}, {"left_zone", &W::left_zone},
      {"right_zone", &W::right_zone}, {"bottom_left_zone", &W::bottom_left_zone}, {"bottom_zone", &W::bottom_zone},
      {"bottom_right_zone", &W::bottom_right_zone}, {"frame_rects", &W::frame_rects},
      {"ui_vertices", &W::ui_vertices}, {"program", &W::program}, {"vertex_buffer", &W::vertex_buffer},
      {"render_state", &W::render_state}, {"vertex_array", &W::vertex_array}, {"draw_state", &W::draw_state},
      {"vertex_description", &W::vertex_description},
  };
  // Same scheme for the 32-bit integer fields; depth sits here beside the true/false flags because
  // it is stored the same way.
  struct Flag {
    const char* name;
    std::int32_t W::*member;
  };
  // Each of these comes back as a Python int, so a flag reads as 0 or 1 rather than as a bool.
  static constexpr Flag flags[] = {
      {"depth", &W::depth}, {"is_fullscreen", &W::is_fullscreen}, {"resizing_bottom", &W::resizing_bottom},
      {"resizing_top", &W::resizing_top}, {"resizing_left", &W::resizing_left},
      {"resizing_right", &W::resizing_right}, {"moving", &W::moving}, {"focused", &W::focused},
  };
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const Member& m : objects) {
    // Py_NewRef gives put the new reference it steals, and the dictionary ends up holding the
    // field's object itself, not a copy. On any failure, `dict` drops the partly filled
    // dictionary.
    if (!put(dict.get(), m.name, Py_NewRef(w->*m.member))) return nullptr;
  }
  for (const Flag& f : flags) {
    if (!put(dict.get(), f.name, PyLong_FromLong(w->*f.member))) return nullptr;
  }
  // id, header and margin are converted through PyFloat_FromDouble, so they come out as Python
  // floats.
  if (!put(dict.get(), "id", PyFloat_FromDouble(w->id)) || !put(dict.get(), "header", PyFloat_FromDouble(w->header)) ||
      !put(dict.get(), "margin", PyFloat_FromDouble(w->margin))) {
    return nullptr;
  }
  // release hands the dictionary's reference to the caller; without it the Ref would free the
  // dictionary on return.
  return dict.release();
}

// Writes the field directly, bypassing every table operation, so a probe can set up a depth and
// then observe how the operations react to it.
PyObject* set_depth(PyObject*, PyObject* args) {
  PyObject* object;
  int depth;
  // "i" makes PyArg_ParseTuple reject a value outside the C int range before anything is written.
  if (!PyArg_ParseTuple(args, "Oi", &object, &depth)) return nullptr;
  WindowObject* w = as_window(object);
  if (!w) return nullptr;
  w->depth = depth;
  Py_RETURN_NONE;
}

PyObject* contains_point(PyObject*, PyObject* args) {
  PyObject* object;
  float x, y;
  if (!PyArg_ParseTuple(args, "Off", &object, &x, &y)) return nullptr;
  WindowObject* w = as_window(object);
  // Calls through the window's table of typed operations, as another native module would. Any
  // nonzero result becomes True.
  return w ? PyBool_FromLong(w->table->contains_point(w, x, y, 0)) : nullptr;
}

PyObject* on_mouse_press(PyObject*, PyObject* args) {
  PyObject *object, *mouse;
  if (!PyArg_ParseTuple(args, "OO", &object, &mouse)) return nullptr;
  WindowObject* w = as_window(object);
  return w ? PyBool_FromLong(w->table->on_mouse_press(w, as_mouse(mouse), 0)) : nullptr;
}

PyObject* on_mouse_move(PyObject*, PyObject* args) {
  PyObject *object, *mouse;
  if (!PyArg_ParseTuple(args, "OO", &object, &mouse)) return nullptr;
  WindowObject* w = as_window(object);
  // Unlike press, the move result is passed back as an integer, so codes other than 0 and 1 stay
  // visible.
  return w ? PyLong_FromLong(w->table->on_mouse_move(w, as_mouse(mouse), 0)) : nullptr;
}

PyObject* set_focus(PyObject*, PyObject* args) {
  PyObject* object;
  int focused;
  // "p" accepts any object and takes its truth value, so 0, None and an empty list all unfocus.
  if (!PyArg_ParseTuple(args, "Op", &object, &focused)) return nullptr;
  WindowObject* w = as_window(object);
  // set_focus already returns an object pointer, which is passed back unchanged, null included.
  return w ? w->table->set_focus(w, focused != 0, 0) : nullptr;
}

// ---------------------------------------------------------------------------------------------- PaneStack

PyObject* stack_members(PyObject*, PyObject* object) {
  PaneStackObject* s = as_stack(object);
  if (!s) return nullptr;
  Ref dict = Ref::steal(PyDict_New());
  // The chain of || stops at the first failed put and the Ref frees the dictionary. cursor is the
  // only numeric member and is converted to an int.
  if (!dict || !put(dict.get(), "application_window", Py_NewRef(s->application_window)) ||
      !put(dict.get(), "windows", Py_NewRef(s->windows)) ||
      !put(dict.get(), "focused_window", Py_NewRef(s->focused_window)) ||
      !put(dict.get(), "scene_state", Py_NewRef(s->scene_state)) || !put(dict.get(), "camera", Py_NewRef(s->camera)) ||
      !put(dict.get(), "back_buffer", Py_NewRef(s->back_buffer)) || !put(dict.get(), "cursor", PyLong_FromLong(s->cursor)) ||
      !put(dict.get(), "ui_pass", Py_NewRef(s->ui_pass)) || !put(dict.get(), "ui_texture", Py_NewRef(s->ui_texture))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* stack_add_window(PyObject*, PyObject* args) {
  PyObject *object, *window;
  if (!PyArg_ParseTuple(args, "OO", &object, &window)) return nullptr;
  PaneStackObject* s = as_stack(object);
  if (!s) return nullptr;
  // None becomes a null pointer; any other object is reinterpreted as a window before it reaches
  // add_window.
  s->table->add_window(s, window == Py_None ? nullptr : reinterpret_cast<WindowObject*>(window), 0);
  Py_RETURN_NONE;
}

PyObject* stack_draw(PyObject*, PyObject* args) {
  PyObject *object, *context, *engine;
  if (!PyArg_ParseTuple(args, "OOO", &object, &context, &engine)) return nullptr;
  PaneStackObject* s = as_stack(object);
  if (!s) return nullptr;
  // A Context argument is passed on as a pointer, while engine is passed as a plain object.
  s->table->draw(s, context == Py_None ? nullptr : reinterpret_cast<vorn::opengl::ContextObject*>(context), engine, 0);
  Py_RETURN_NONE;
}

PyObject* stack_on_mouse_press(PyObject*, PyObject* args) {
  PyObject *object, *mouse;
  if (!PyArg_ParseTuple(args, "OO", &object, &mouse)) return nullptr;
  PaneStackObject* s = as_stack(object);
  // The table's on_mouse_press result is returned as it is, with no conversion.
  return s ? s->table->on_mouse_press(s, as_mouse(mouse), 0) : nullptr;
}

// The records queued in the stack's frame pass.
PyObject* stack_queued(PyObject*, PyObject* object) {
  PaneStackObject* s = as_stack(object);
  if (!s) return nullptr;
  // Follows ui_pass to its vertex buffer and reports that buffer's count field as the number of
  // queued records.
  auto* pass = reinterpret_cast<vorn::scene::BillboardPassObject*>(s->ui_pass);
  return PyLong_FromLong(reinterpret_cast<vorn::scene::DynamicSpriteVertexBufferObject*>(pass->vertex_buffer)->count);
}

// --------------------------------------------------------------------------------------------- FrameBlit

PyObject* frame_blit_draw(PyObject*, PyObject* args) {
  PyObject *object, *texture, *context, *camera;
  // "O!" has PyArg_ParseTuple raise TypeError unless the first argument is a FrameBlit, which
  // makes the cast below match the real type.
  if (!PyArg_ParseTuple(args, "O!OOO", frame_blit_type, &object, &texture, &context, &camera)) return nullptr;
  auto* blit = reinterpret_cast<vorn::scene::display::FrameBlitObject*>(object);
  // The trailing 0 is draw's skip_override, so draw first consults the override lookup and a
  // Python subclass's draw runs in its place. The Python-level wrapper passes 1 instead.
  return blit->table->draw(blit, texture == Py_None ? nullptr : reinterpret_cast<vorn::opengl::Texture2DObject*>(texture),
                           context == Py_None ? nullptr : reinterpret_cast<vorn::opengl::ContextObject*>(context),
                           camera, 0);
}

// METH_O functions receive their single argument as the second parameter, and METH_VARARGS
// functions receive a tuple. The all-null entry ends the array.
PyMethodDef functions[] = {
    {"window_members", window_members, METH_O, nullptr},
    {"set_depth", set_depth, METH_VARARGS, nullptr},
    {"contains_point", contains_point, METH_VARARGS, nullptr},
    {"on_mouse_press", on_mouse_press, METH_VARARGS, nullptr},
    {"on_mouse_move", on_mouse_move, METH_VARARGS, nullptr},
    {"set_focus", set_focus, METH_VARARGS, nullptr},
    {"stack_members", stack_members, METH_O, nullptr},
    {"stack_add_window", stack_add_window, METH_VARARGS, nullptr},
    {"stack_draw", stack_draw, METH_VARARGS, nullptr},
    {"stack_on_mouse_press", stack_on_mouse_press, METH_VARARGS, nullptr},
    {"stack_queued", stack_queued, METH_O, nullptr},
    {"frame_blit_draw", frame_blit_draw, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 means the module keeps its state in these globals rather than in per-module
// state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "window_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.window_client",
    .source_path = "vorn_probes\\window_client.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      using vorn::scene::display::FrameBlitObject;
      const vorn::ClassBinding bindings[] = {
          {"vorn.scene.ui.window", "Window", sizeof(WindowObject), true, &window_type},
          {"vorn.scene.ui.pane_stack", "PaneStack", sizeof(PaneStackObject), true, &pane_stack_type},
          {"vorn.scene.display.frame_blit", "FrameBlit", sizeof(FrameBlitObject), true, &frame_blit_type},
      };
      // m.fail is given this line number when any of the three bindings fails, so the load stops
      // here.
      return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
    },
};
// Built from the definition during static initialisation; load() runs the definition's steps when
// Python imports the module.
Module module_state{module_definition};

}  // namespace

// The function name must match "window_client" in the definition, or Python cannot find the entry
// point on import.
PyMODINIT_FUNC PyInit_window_client() { return module_state.load(); }
