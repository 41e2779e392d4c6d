// vorn.scene.ui.pane_stack: PaneStack, the window manager. It keeps the windows front to back, has each
// render its own scene, composes them into the application's frame (every window's frame sprites in one
// batched draw), decides the focus and the stacking depths and routes the mouse to the windows.
#include "vorn/scene/ui/pane_stack.hpp"

#include <climits>

#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"
#include "vorn/scene/ui/ui_classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::ContextObject;
using vorn::opengl::Operation;
using vorn::scene::MouseStateObject;
using vorn::scene::PaneStackObject;
using vorn::scene::PaneStackTable;
using vorn::scene::WindowObject;
using tensik::RectanglefObject;
namespace gl = vorn::opengl;

using PaneStackClass =
    vorn::ExtensionClass<PaneStackObject, &PaneStackObject::application_window, &PaneStackObject::windows,
                         &PaneStackObject::focused_window, &PaneStackObject::scene_state, &PaneStackObject::camera,
                         &PaneStackObject::back_buffer, &PaneStackObject::ui_pass, &PaneStackObject::ui_texture>;

PyObject* str_context;
PyObject* str_engine;
PyObject* str_key;
PyObject* str_add_window;
PyObject* str_draw;
PyObject* str_resize_application;
PyObject* str_on_mouse_move;
PyObject* str_on_mouse_wheel;
PyObject* str_on_mouse_press;
PyObject* str_on_mouse_release;
PyObject* str_draw_scene;
PyObject* str_draw_window;
PyObject* str_contains_point;
PyObject* str_camera;
PyObject* str_clear_state;
PyObject* str_color;
PyObject* str_frame_buffer;
PyObject* str_get_path;
PyObject* str_nearest_clamp;
PyObject* str_sort;
PyObject* str_x;
PyObject* str_y;
PyObject* str_resource;
PyObject* str_texture_parameters;
PyObject* str_ui_image;

PyObject* area_arguments;         // (0, 0, 1, 1): the application area until the first resize
PyObject* clear_color_arguments;  // (0.2, 0.5, 0.7, 1)
PyObject* back_buffer_arguments;  // (1, 1)
PyObject* sort_keywords;          // ("key",)
PyObject* depth_key;              // the function "wrap": a window's depth, the key of the stacking sort

vorn::scene::ui::UiClasses classes;

PyObject* add_window_wrapper(PyObject* self, PyObject* window);
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* resize_application_wrapper(PyObject* self, PyObject* application_window);
PyObject* on_mouse_move_wrapper(PyObject* self, PyObject* mouse_state);
PyObject* on_mouse_wheel_wrapper(PyObject* self, PyObject* mouse_state);
PyObject* on_mouse_press_wrapper(PyObject* self, PyObject* mouse_state);
PyObject* on_mouse_release_wrapper(PyObject* self, PyObject* mouse_state);

#define PANE_STACK "vorn.scene.ui.pane_stack.PaneStack."
const Operation op_add_window{&str_add_window, gl::wrapper_address(add_window_wrapper), PANE_STACK "add_window"};
const Operation op_draw{&str_draw, gl::wrapper_address(draw_wrapper), PANE_STACK "draw"};
const Operation op_resize_application{&str_resize_application, gl::wrapper_address(resize_application_wrapper),
                                      PANE_STACK "resize_application"};
const Operation op_on_mouse_move{&str_on_mouse_move, gl::wrapper_address(on_mouse_move_wrapper),
                                 PANE_STACK "on_mouse_move"};
const Operation op_on_mouse_wheel{&str_on_mouse_wheel, gl::wrapper_address(on_mouse_wheel_wrapper),
                                  PANE_STACK "on_mouse_wheel"};
const Operation op_on_mouse_press{&str_on_mouse_press, gl::wrapper_address(on_mouse_press_wrapper),
                                  PANE_STACK "on_mouse_press"};
const Operation op_on_mouse_release{&str_on_mouse_release, gl::wrapper_address(on_mouse_release_wrapper),
                                    PANE_STACK "on_mouse_release"};
constexpr const char* cinit_name = PANE_STACK "__cinit__";
#undef PANE_STACK

PyObject* as_object(void* pointer) { return pointer ? static_cast<PyObject*>(pointer) : Py_None; }
PyObject* type_object(PyTypeObject* type) { return reinterpret_cast<PyObject*>(type); }

// `object` as an instance of `type`, or null with TypeError "Cannot convert <its type> to <type>".
template <class T>
T* instance_of(PyObject* object, PyTypeObject* type) {
  if (PyObject_TypeCheck(object, type)) return reinterpret_cast<T*>(object);
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(object)->tp_name, type->tp_name);
  return nullptr;
}

// Calls `visit(entry)` for each entry of the window list from the front, the list's length read anew
// before each step; a visit answers 0 to go on, 1 to stop, -1 on error. Returns the last answer.
template <class Visit>
int each_window(PaneStackObject* self, Visit visit) {
  Ref list = Ref::borrow(self->windows);
  if (!PyList_Check(list.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(list.get())->tp_name);
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref entry = Ref::borrow(PyList_GET_ITEM(list.get(), i));
    const int answer = visit(entry.get());
    if (answer != 0) return answer;
  }
  return 0;
}

// `entry.<method>(arguments...)`, looked up by name so that a subclass's override runs. New reference.
template <class... A>
PyObject* call_method(PyObject* entry, PyObject* method, A... arguments) {
  PyObject* all[] = {entry, arguments...};
  return PyObject_VectorcallMethod(method, all, sizeof...(A) + 1, nullptr);
}

// ------------------------------------------------------------------------------------------- add_window

void add_window(PaneStackObject* self, WindowObject* window, int skip_override) {
  vorn::Nothing nothing;
  if (gl::overridden_plain(op_add_window, skip_override, self, nothing, as_object(window))) return;
  if (vorn::check_argument_type(as_object(window), classes.window, "window", false) < 0) return gl::report(op_add_window);
  Ref windows = Ref::borrow(self->windows);
  const Py_ssize_t count = PyObject_Length(windows.get());
  if (count < 0 || PyList_Append(windows.get(), as_object(window)) < 0) return gl::report(op_add_window);
  window->depth = count > INT_MAX ? INT_MAX : static_cast<std::int32_t>(count);
}

// ------------------------------------------------------------------------------------------------- draw

int draw_frame(PaneStackObject* self, ContextObject* context, PyObject* engine) {
  if (vorn::check_argument_type(as_object(context), classes.context, "context", false) < 0) return -1;
  PyObject* context_object = as_object(context);
  Ref keep = Ref::borrow(context_object);
  // The application's GL state is saved here and put back on every way out; the stack composes into the
  // framebuffer the application has bound.
  gl::ContextFrame frame(context);
  if (frame.refused()) return -1;
  if (each_window(self, [&](PyObject* window) {
        return Ref::steal(call_method(window, str_draw_scene, context_object, engine)) ? 0 : -1;
      }) < 0) {
    return -1;
  }
  Ref scene_state = Ref::borrow(self->scene_state);
  context->table->begin_scene(context, scene_state.get(), 0);
  Ref ui_pass = Ref::borrow(self->ui_pass);
  if (each_window(self, [&](PyObject* window) {
        return Ref::steal(call_method(window, str_draw_window, context_object, ui_pass.get())) ? 0 : -1;
      }) < 0) {
    return -1;
  }
  // Every window's frame sprites in one draw, textured with the UI image.
  auto* pass = instance_of<vorn::scene::BillboardPassObject>(ui_pass.get(), classes.billboard_pass);
  Ref camera = Ref::borrow(self->camera);
  Ref texture = Ref::borrow(self->ui_texture);
  if (!pass || !Ref::steal(pass->table->draw(pass, context_object, camera.get(), texture.get(), 0))) return -1;
  context->table->end_scene(context, 0);
  return 0;
}

// Empties the frame pass's queue. Records that windows queued in a frame that failed before the pass drew
// them would otherwise stay queued: each failing frame would add every window's frame again, the queue would
// grow without bound and the next frame to succeed would draw the stale frames too.
int drop_queued_frames(PaneStackObject* self) {
  Ref ui_pass = Ref::borrow(self->ui_pass);
  auto* pass = instance_of<vorn::scene::BillboardPassObject>(ui_pass.get(), classes.billboard_pass);
  if (!pass) return -1;
  Ref buffer_held = Ref::borrow(pass->vertex_buffer);
  auto* buffer = instance_of<vorn::scene::DynamicSpriteVertexBufferObject>(buffer_held.get(), classes.sprite_buffer);
  return buffer && Ref::steal(vorn::scene::table_of(buffer)->flush(buffer, 0)) ? 0 : -1;
}

void draw(PaneStackObject* self, ContextObject* context, PyObject* engine, int skip_override) {
  vorn::Nothing nothing;
  if (gl::overridden_plain(op_draw, skip_override, self, nothing, as_object(context), as_object(engine))) return;
  // An engine (or a context) that draws the same stack again from inside its frame would have each level
  // swallow the failure of the level below and go on with its next window: windows^depth scenes. The nested
  // draw is refused before it touches anything, so the running frame and its scenes stay as they were.
  if (self->drawing) {
    PyErr_SetString(PyExc_RuntimeError,
                    "this vorn.scene.ui.pane_stack.PaneStack is already being drawn; the nested draw is skipped");
    return gl::report(op_draw);
  }
  vorn::BusyMark mark(as_object(self), self->drawing);
  if (draw_frame(self, context, as_object(engine)) == 0) return;
  gl::report(op_draw);
  if (drop_queued_frames(self) < 0) gl::report(op_draw);
}

// ----------------------------------------------------------------------------------- resize_application

PyObject* resize_application(PaneStackObject* self, RectanglefObject* application_window, int skip_override) {
  PyObject* result = nullptr;
  if (gl::overridden(op_resize_application, skip_override, self, result, as_object(application_window))) {
    return gl::traced(op_resize_application, result);
  }
  PyObject* area = as_object(application_window);
  if (vorn::check_argument_type(area, classes.rectanglef, "application_window", false) < 0) {
    return gl::fail(op_resize_application);
  }
  Ref keep = Ref::borrow(area);
  vorn::assign_slot(self->application_window, area);
  Ref scene_held = Ref::borrow(self->scene_state);
  auto* scene = instance_of<gl::SceneStateObject>(scene_held.get(), classes.scene_state);
  if (!scene || !Ref::steal(scene->table->resize(scene, application_window, 0)) ||
      each_window(self, [&](PyObject* window) {
        return Ref::steal(call_method(window, str_resize_application, area)) ? 0 : -1;
      }) < 0) {
    return gl::fail(op_resize_application);
  }
  Py_RETURN_NONE;
}

// ------------------------------------------------------------------------------------------ mouse input

int mouse_argument(PyObject* mouse_state, bool none_allowed) {
  return vorn::check_argument_type(mouse_state, classes.mouse_state, "mouse_state", none_allowed);
}

PyObject* on_mouse_move(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override) {
  PyObject* result = nullptr;
  PyObject* mouse = as_object(mouse_state);
  if (gl::overridden(op_on_mouse_move, skip_override, self, result, mouse)) return gl::traced(op_on_mouse_move, result);
  if (mouse_argument(mouse, false) < 0) return gl::fail(op_on_mouse_move);
  // Front to back until a window answers a cursor code; the windows behind it do not see the move.
  self->cursor = 0;
  if (each_window(self, [&](PyObject* window) {
        if (self->cursor != 0) return 1;
        Ref code = Ref::steal(call_method(window, str_on_mouse_move, mouse));
        std::int32_t value;
        if (!code || vorn::to_int32(code.get(), value) < 0) return -1;
        self->cursor = value;
        return 0;
      }) < 0) {
    return gl::fail(op_on_mouse_move);
  }
  Py_RETURN_NONE;
}

PyObject* on_mouse_wheel(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override) {
  PyObject* result = nullptr;
  PyObject* mouse = as_object(mouse_state);
  if (gl::overridden(op_on_mouse_wheel, skip_override, self, result, mouse)) {
    return gl::traced(op_on_mouse_wheel, result);
  }
  if (mouse_argument(mouse, false) < 0) return gl::fail(op_on_mouse_wheel);
  // Only an application's subclass of Window has on_mouse_wheel; the front-most window under the pointer
  // gets the event.
  if (each_window(self, [&](PyObject* window) {
        Ref x = Ref::steal(PyObject_GetAttr(mouse, str_x));
        Ref y = Ref::steal(x ? PyObject_GetAttr(mouse, str_y) : nullptr);
        Ref inside = Ref::steal(y ? call_method(window, str_contains_point, x.get(), y.get()) : nullptr);
        const int hit = inside ? PyObject_IsTrue(inside.get()) : -1;
        if (hit <= 0) return hit;
        return Ref::steal(call_method(window, str_on_mouse_wheel, mouse)) ? 1 : -1;
      }) < 0) {
    return gl::fail(op_on_mouse_wheel);
  }
  Py_RETURN_NONE;
}

// The window under the pointer, front to back through the windows' own hit test; null without an
// exception when there is none.
WindowObject* window_under(PaneStackObject* self, const MouseStateObject* mouse, Ref& selected) {
  const float x = static_cast<float>(mouse->x), y = static_cast<float>(mouse->y);
  const int found = each_window(self, [&](PyObject* entry) {
    auto* window = instance_of<WindowObject>(entry, classes.window);
    if (!window) return -1;
    if (!window->table->contains_point(window, x, y, 0)) return 0;
    selected = Ref::borrow(entry);
    return 1;
  });
  return found == 1 ? reinterpret_cast<WindowObject*>(selected.get()) : nullptr;
}

// Every window moves back by one (full-screen ones to 99) and the newly focused one comes to the front.
int restack(PaneStackObject* self, WindowObject* selected) {
  if (each_window(self, [&](PyObject* entry) {
        auto* window = instance_of<WindowObject>(entry, classes.window);
        if (!window) return -1;
        // Depths are never compacted; the last one stays put rather than overflow.
        window->depth = window->is_fullscreen ? 99 : (window->depth < INT_MAX ? window->depth + 1 : INT_MAX);
        return 0;
      }) < 0) {
    return -1;
  }
  selected->depth = selected->is_fullscreen ? 99 : 0;
  return 0;
}

// Moves the focus to `selected`: the previous holder loses it, the new one takes it.
int take_focus(PaneStackObject* self, WindowObject* selected) {
  Ref previous = Ref::borrow(self->focused_window);
  const int held = PyObject_IsTrue(previous.get());
  if (held < 0) return -1;
  if (held) {
    auto* window = instance_of<WindowObject>(previous.get(), classes.window);
    if (!window || !Ref::steal(window->table->set_focus(window, false, 0))) return -1;
  }
  vorn::assign_slot(self->focused_window, as_object(selected));
  return Ref::steal(selected->table->set_focus(selected, true, 0)) ? 0 : -1;
}

// windows.sort(key=wrap): ascending depth, equal depths keeping their order.
int sort_by_depth(PaneStackObject* self) {
  Ref windows = Ref::borrow(self->windows);
  PyObject* arguments[] = {windows.get(), depth_key};
  return Ref::steal(PyObject_VectorcallMethod(str_sort, arguments, 1, sort_keywords)) ? 0 : -1;
}

int press(PaneStackObject* self, MouseStateObject* mouse) {
  Ref selected_held;
  WindowObject* selected = window_under(self, mouse, selected_held);
  if (!selected) return PyErr_Occurred() ? -1 : 0;
  selected->table->on_mouse_press(selected, mouse, 0);
  const int changes = PyObject_RichCompareBool(as_object(selected), self->focused_window, Py_NE);
  if (changes <= 0) return changes;
  return restack(self, selected) < 0 || take_focus(self, selected) < 0 || sort_by_depth(self) < 0 ? -1 : 0;
}

PyObject* on_mouse_press(PaneStackObject* self, MouseStateObject* mouse_state, int skip_override) {
  PyObject* result = nullptr;
  PyObject* mouse = as_object(mouse_state);
  if (gl::overridden(op_on_mouse_press, skip_override, self, result, mouse)) {
    return gl::traced(op_on_mouse_press, result);
  }
  if (mouse_argument(mouse, false) < 0) return gl::fail(op_on_mouse_press);
  // The hit test asks each window's contains_point, which never raises: a window that presses the same stack
  // again would have each level swallow the failure below and go on with its next window, windows^depth
  // tests. The nested press is refused instead.
  if (self->pressing) {
    PyErr_SetString(PyExc_RuntimeError, "this vorn.scene.ui.pane_stack.PaneStack is already handling a press; "
                                        "the nested on_mouse_press is skipped");
    return gl::fail(op_on_mouse_press);
  }
  Ref keep = Ref::borrow(mouse);
  vorn::BusyMark mark(as_object(self), self->pressing);
  if (press(self, mouse_state) < 0) return gl::fail(op_on_mouse_press);
  Py_RETURN_NONE;
}

// Windows learn that the button is up from the next move.
PyObject* on_mouse_release(PaneStackObject* self, PyObject* mouse_state, int skip_override) {
  PyObject* result = nullptr;
  if (gl::overridden(op_on_mouse_release, skip_override, self, result, as_object(mouse_state))) {
    return gl::traced(op_on_mouse_release, result);
  }
  Py_RETURN_NONE;
}

const PaneStackTable pane_stack_table = {add_window,     draw,           resize_application, on_mouse_move,
                                         on_mouse_wheel, on_mouse_press, on_mouse_release};

// ---------------------------------------------------------------------------------------- host methods

PaneStackObject* cast(PyObject* self) { return PaneStackClass::cast(self); }

PyObject* add_window_wrapper(PyObject* self, PyObject* window) {
  if (vorn::check_argument_type(window, classes.window, "window", false) < 0) return gl::fail(op_add_window);
  add_window(cast(self), reinterpret_cast<WindowObject*>(window), 1);
  Py_RETURN_NONE;
}

PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_context, str_engine};
  PyObject* values[2];
  if (vorn::parse_arguments("draw", args, kwargs, names, 2, values) < 0 ||
      vorn::check_argument_type(values[0], classes.context, "context", false) < 0) {
    return gl::fail(op_draw);
  }
  draw(cast(self), reinterpret_cast<ContextObject*>(values[0]), values[1], 1);
  Py_RETURN_NONE;
}

PyObject* resize_application_wrapper(PyObject* self, PyObject* application_window) {
  return resize_application(cast(self), reinterpret_cast<RectanglefObject*>(application_window), 1);
}

PyObject* on_mouse_move_wrapper(PyObject* self, PyObject* mouse_state) {
  return on_mouse_move(cast(self), reinterpret_cast<MouseStateObject*>(mouse_state), 1);
}
PyObject* on_mouse_wheel_wrapper(PyObject* self, PyObject* mouse_state) {
  return on_mouse_wheel(cast(self), reinterpret_cast<MouseStateObject*>(mouse_state), 1);
}
PyObject* on_mouse_press_wrapper(PyObject* self, PyObject* mouse_state) {
  return on_mouse_press(cast(self), reinterpret_cast<MouseStateObject*>(mouse_state), 1);
}
PyObject* on_mouse_release_wrapper(PyObject* self, PyObject* mouse_state) {
  if (mouse_argument(mouse_state, true) < 0) return gl::fail(op_on_mouse_release);
  return on_mouse_release(cast(self), mouse_state, 1);
}

PyObject* get_windows(PyObject* self, void*) { return Py_NewRef(cast(self)->windows); }
PyObject* get_cursor(PyObject* self, void*) { return PyLong_FromLong(cast(self)->cursor); }

PyMethodDef methods[] = {
    {"add_window", add_window_wrapper, METH_O, "PaneStack.add_window(self, Window window) -> void"},
    {"draw", vorn::method(draw_wrapper), METH_VARARGS | METH_KEYWORDS,
     "PaneStack.draw(self, Context context, engine) -> void"},
    {"resize_application", resize_application_wrapper, METH_O,
     "PaneStack.resize_application(self, Rectanglef application_window)"},
    {"on_mouse_move", on_mouse_move_wrapper, METH_O, "PaneStack.on_mouse_move(self, MouseState mouse_state)"},
    {"on_mouse_wheel", on_mouse_wheel_wrapper, METH_O, "PaneStack.on_mouse_wheel(self, MouseState mouse_state)"},
    {"on_mouse_press", on_mouse_press_wrapper, METH_O, "PaneStack.on_mouse_press(self, MouseState mouse_state)"},
    {"on_mouse_release", on_mouse_release_wrapper, METH_O,
     "PaneStack.on_mouse_release(self, MouseState mouse_state)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"windows", get_windows, nullptr, "the stack's own list of windows, front to back", nullptr},
    {"cursor", get_cursor, nullptr, "the cursor code of the last mouse move", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------- construction

// Stores a new reference in a member; -1 when the call that made it failed.
int store(PyObject*& slot, PyObject* made) {
  if (!made) return -1;
  Py_SETREF(slot, made);
  return 0;
}

// The stack's own scene: its clear colour, the back buffer as target, the camera of the application area.
int build_scene(PaneStackObject* self) {
  if (store(self->scene_state, PyObject_CallNoArgs(type_object(classes.scene_state))) < 0) return -1;
  Ref clear_state = Ref::steal(PyObject_GetAttr(self->scene_state, str_clear_state));
  Ref color = Ref::steal(clear_state ? PyObject_Call(type_object(classes.vector4f), clear_color_arguments, nullptr)
                                     : nullptr);
  if (!color || PyObject_SetAttr(clear_state.get(), str_color, color.get()) < 0 ||
      store(self->back_buffer, PyObject_Call(type_object(classes.back_buffer), back_buffer_arguments, nullptr)) < 0 ||
      PyObject_SetAttr(self->scene_state, str_frame_buffer, self->back_buffer) < 0 ||
      store(self->camera, PyObject_CallOneArg(type_object(classes.camera), self->application_window)) < 0) {
    return -1;
  }
  return PyObject_SetAttr(self->scene_state, str_camera, self->camera);
}

// The UI texture array, its one layer loaded from the packaged UI image. TextureParameters2D and resource
// are looked up in the module's namespace every time, so rebinding them changes later constructions.
int build_ui_texture(PaneStackObject* self) {
  Module& m = vorn::this_module();
  Ref presets = Ref::steal(vorn::module_global(m, str_texture_parameters));
  Ref parameters = Ref::steal(presets ? PyObject_GetAttr(presets.get(), str_nearest_clamp) : nullptr);
  if (!parameters || store(self->ui_texture, PyObject_CallFunction(type_object(classes.texture_array_2d), "iiiO", 512,
                                                                    512, 1, parameters.get())) < 0) {
    return -1;
  }
  Ref resource = Ref::steal(vorn::module_global(m, str_resource));
  Ref path = Ref::steal(resource ? PyObject_CallMethodOneArg(resource.get(), str_get_path, str_ui_image) : nullptr);
  if (!path) return -1;
  if (path.get() != Py_None && !PyUnicode_CheckExact(path.get())) {
    PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "str", Py_TYPE(path.get())->tp_name);
    return -1;
  }
  auto* texture = instance_of<gl::TextureArray2DObject>(self->ui_texture, classes.texture_array_2d);
  return texture && Ref::steal(gl::table_of(texture)->load_layer(texture, 0, path.get(), 0)) ? 0 : -1;
}

// Arguments are ignored.
int construct(PaneStackObject* self) {
  if (store(self->windows, PyList_New(0)) < 0 ||
      store(self->application_window, PyObject_Call(type_object(classes.rectanglef), area_arguments, nullptr)) < 0 ||
      build_scene(self) < 0) {
    return -1;
  }
  self->cursor = 0;
  if (store(self->ui_pass, PyObject_CallNoArgs(type_object(classes.billboard_pass))) < 0) return -1;
  return build_ui_texture(self);
}

int initialise(PaneStackObject* self, PyObject*, PyObject*) {
  if (construct(self) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------- module

// The sort key: the depth of a window.
PyObject* window_depth(PyObject*, PyObject* window) {
  if (vorn::check_argument_type(window, classes.window, "w", false) < 0) {
    VORN_TRACEBACK("vorn.scene.ui.pane_stack.wrap");
    return nullptr;
  }
  return PyLong_FromLong(reinterpret_cast<WindowObject*>(window)->depth);
}
PyMethodDef depth_key_definition = {"wrap", window_depth, METH_O, nullptr};

int init_cached_constants(Module& m) {
  area_arguments = Py_BuildValue("(iiii)", 0, 0, 1, 1);
  clear_color_arguments = Py_BuildValue("(dddi)", 0.2, 0.5, 0.7, 1);
  back_buffer_arguments = Py_BuildValue("(ii)", 1, 1);
  sort_keywords = Py_BuildValue("(O)", str_key);
  Ref module_name = Ref::steal(PyUnicode_FromString(m.dotted_name()));
  depth_key = module_name ? PyCFunction_NewEx(&depth_key_definition, nullptr, module_name.get()) : nullptr;
  return area_arguments && clear_color_arguments && back_buffer_arguments && sort_keywords &&
                 depth_key
             ? 0
             : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_pane_stack =
    "PaneStack()\n"
    "\n"
    "The stack of windows the application composes: add_window(window) puts one in (the first added is in\n"
    "front), resize_application(area) sizes them all, draw(context, engine) has each render its scene\n"
    "through engine.draw_scene(scene_state) and composes them into the bound framebuffer, and the\n"
    "pointer's events (on_mouse_move, on_mouse_press, on_mouse_release, on_mouse_wheel) go to the front\n"
    "window under it, which takes the focus on a press. Needs a current GL context; takes no arguments.";

int init_classes(Module& m) {
  PaneStackClass::table = &pane_stack_table;
  PaneStackClass::initialise = initialise;
  return vorn::ready<PaneStackClass>(m, "vorn.scene.ui.pane_stack.PaneStack", "PaneStack", sizeof(PaneStackObject),
                                     methods, properties, true, nullptr, doc_pane_stack) < 0
             ? m.fail(__LINE__)
             : 0;
}

int import_classes(Module& m) {
  return vorn::scene::ui::import_ui_classes(vorn::scene::ui::UiModule::pane_stack, classes) < 0 ? m.fail(__LINE__)
                                                                                                 : 0;
}

// from vorn import resource; from vorn.opengl.texture import TextureParameters2D
int body(Module& m) {
  if (vorn::import_from(m, "vorn", str_resource) < 0) return m.fail(__LINE__);
  if (vorn::import_from(m, "vorn.opengl.texture", str_texture_parameters) < 0) return m.fail(__LINE__);
  return 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_context, "context"),
    vorn::identifier(&str_engine, "engine"),
    vorn::identifier(&str_key, "key"),
    vorn::identifier(&str_add_window, "add_window"),
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_resize_application, "resize_application"),
    vorn::identifier(&str_on_mouse_move, "on_mouse_move"),
    vorn::identifier(&str_on_mouse_wheel, "on_mouse_wheel"),
    vorn::identifier(&str_on_mouse_press, "on_mouse_press"),
    vorn::identifier(&str_on_mouse_release, "on_mouse_release"),
    vorn::identifier(&str_draw_scene, "draw_scene"),
    vorn::identifier(&str_draw_window, "draw_window"),
    vorn::identifier(&str_contains_point, "contains_point"),
    vorn::identifier(&str_camera, "camera"),
    vorn::identifier(&str_clear_state, "clear_state"),
    vorn::identifier(&str_color, "color"),
    vorn::identifier(&str_frame_buffer, "frame_buffer"),
    vorn::identifier(&str_get_path, "get_path"),
    vorn::identifier(&str_nearest_clamp, "NEAREST_CLAMP"),
    vorn::identifier(&str_sort, "sort"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_resource, "resource"),
    vorn::identifier(&str_texture_parameters, "TextureParameters2D"),
    vorn::plain_text(&str_ui_image, "textures\\ui\\ui.png"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "pane_stack", nullptr, -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.ui.pane_stack",
    .source_path = "vorn\\scene\\ui\\pane_stack.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = vorn::opengl::import_drawing_functions_step,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_pane_stack() { return module_state.load(); }
