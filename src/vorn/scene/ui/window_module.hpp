// What the source files of vorn.scene.ui.window share: the module's strings, the classes bound at load,
// the typed operations and small helpers. Not included by other modules.
#pragma once
#include <Python.h>

#include <cstdint>

#include "tensik/rectangle.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/scene/display/screen_quad.hpp"
#include "vorn/scene/ui/window.hpp"

namespace vorn::scene::window_module {

// Keywords and names of the typed operations (looked up for overrides).
extern PyObject* str_context;
extern PyObject* str_engine;
extern PyObject* str_billboard_pass;
extern PyObject* str_texture;
extern PyObject* str_x;
extern PyObject* str_y;
extern PyObject* str_draw_scene;
extern PyObject* str_draw_window;
extern PyObject* str_draw_ui;
extern PyObject* str_draw_content;
extern PyObject* str_draw_fullscreen_content;
extern PyObject* str_resize_application;
extern PyObject* str_resize_content;
extern PyObject* str_resize;
extern PyObject* str_update_window_rectangle;
extern PyObject* str_create_vertices;
extern PyObject* str_on_mouse_move;
extern PyObject* str_on_mouse_press;
extern PyObject* str_contains_point;
extern PyObject* str_set_focus;
// Attributes and methods of other objects, and uniform names.
extern PyObject* str_add_sprite_vertex;
extern PyObject* str_draw;
extern PyObject* str_frame_buffer;
extern PyObject* str_color_texture;
extern PyObject* str_texture_units;
extern PyObject* str_set_texture;
extern PyObject* str_uniform_blocks;
extern PyObject* str_scene_state_block;
extern PyObject* str_bind;
extern PyObject* str_width;
extern PyObject* str_height;
extern PyObject* str_u_s_tex;
extern PyObject* str_u_id;
extern PyObject* str_u_depth;
extern PyObject* str_u_position;
extern PyObject* int_0;

// Classes bound at load that the operations use.
extern PyTypeObject* vector2f_type;
extern PyTypeObject* vector4f_type;
extern PyTypeObject* rectanglef_type;
extern PyTypeObject* scene_state_type;
extern PyTypeObject* context_type;
extern PyTypeObject* mouse_state_type;
extern display::ScreenQuadClasses quad;

// The typed operations, in slot order, each in the file of its kind.
PyObject* draw_scene(WindowObject* self, opengl::ContextObject* context, PyObject* engine, int skip_override);
PyObject* draw_window(WindowObject* self, PyObject* context, PyObject* billboard_pass, int skip_override);
PyObject* draw_ui(WindowObject* self, PyObject* billboard_pass, int skip_override);
PyObject* draw_content(WindowObject* self, PyObject* texture, PyObject* context, int skip_override);
PyObject* draw_fullscreen_content(WindowObject* self, PyObject* texture, PyObject* context, int skip_override);
PyObject* resize_application(WindowObject* self, tensik::RectanglefObject* application_window, int skip_override);
PyObject* resize_content(WindowObject* self, tensik::RectanglefObject* content, int skip_override);
PyObject* resize(WindowObject* self, int skip_override);
PyObject* update_window_rectangle(WindowObject* self, int skip_override);
PyObject* create_vertices(WindowObject* self, int skip_override);
std::int32_t on_mouse_move(WindowObject* self, MouseStateObject* mouse_state, int skip_override);
bool on_mouse_press(WindowObject* self, MouseStateObject* mouse_state, int skip_override);
bool contains_point(WindowObject* self, float x, float y, int skip_override);
PyObject* set_focus(WindowObject* self, bool focused, int skip_override);

// The host methods of the operations, for the class's method table.
extern PyMethodDef drawing_methods[];  // slots 0 to 6
extern PyMethodDef layout_methods[];   // slots 7 to 9
extern PyMethodDef input_methods[];    // slots 10 to 13

inline PyObject* as_object(void* pointer) { return pointer ? static_cast<PyObject*>(pointer) : Py_None; }

// `object` as an instance of `type`, or null with TypeError "Cannot convert <its type> to <type>".
template <class T>
T* instance_of(PyObject* object, PyTypeObject* type) {
  if (PyObject_TypeCheck(object, type)) return reinterpret_cast<T*>(object);
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(object)->tp_name, type->tp_name);
  return nullptr;
}

// A number attribute of `object` (`width`, `x`, ...) as a double; -1 with an exception pending.
int read_number(PyObject* object, PyObject* attribute, double& out);

// A new Rectanglef or Vector2f from host floats; null with an exception pending.
PyObject* new_rectangle(double min_x, double min_y, double max_x, double max_y);
PyObject* new_vector2f(double x, double y);

// The GL depth of a window at stacking depth `depth`: depth / 100 up to 99, then still increasing and
// below 1.0 (the far plane), so every window stays visible behind the ones in front of it.
double stacking_depth(std::int32_t depth);

// The pixel-to-device mapping of the application area W x H (origin top-left, y down).
inline double device_x(float x, float width) { return 2.0 * x / width - 1.0; }
inline double device_y(float y, float height) { return 1.0 - 2.0 * y / height; }

// ZeroDivisionError "float division" when the application area has no width or height.
int check_area(float width, float height);

}  // namespace vorn::scene::window_module
