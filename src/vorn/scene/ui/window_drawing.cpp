// Window drawing and resizing: the window's own scene, its frame sprites handed to a billboard pass, its
// content quad (or the full-screen quad), and new content or application rectangles.
#include "vorn/runtime/args.hpp"
#include "vorn/scene/sprites/sprite_vertex.hpp"
#include "vorn/scene/ui/window_module.hpp"

namespace vorn::scene::window_module {

namespace {

using opengl::Operation;

// Forward declarations so that each Operation below can take its wrapper's address before the
// wrapper is defined.
PyObject* draw_scene_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* draw_window_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* draw_ui_wrapper(PyObject* self, PyObject* billboard_pass);
PyObject* draw_content_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* draw_fullscreen_content_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* resize_application_wrapper(PyObject* self, PyObject* application_window);
PyObject* resize_content_wrapper(PyObject* self, PyObject* content);

// Each Operation pairs the Python method name with its own wrapper's address and the qualified
// name that opengl::traced and opengl::fail use.
const Operation op_draw_scene{&str_draw_scene, opengl::wrapper_address(draw_scene_wrapper),
                              "vorn.scene.ui.window.Window.draw_scene"};
const Operation op_draw_window{&str_draw_window, opengl::wrapper_address(draw_window_wrapper),
                               "vorn.scene.ui.window.Window.draw_window"};
const Operation op_draw_ui{&str_draw_ui, opengl::wrapper_address(draw_ui_wrapper), "vorn.scene.ui.window.Window.draw_ui"};
const Operation op_draw_content{&str_draw_content, opengl::wrapper_address(draw_content_wrapper),
                                "vorn.scene.ui.window.Window.draw_content"};
const Operation op_draw_fullscreen_content{&str_draw_fullscreen_content,
                                           opengl::wrapper_address(draw_fullscreen_content_wrapper),
                                           "vorn.scene.ui.window.Window.draw_fullscreen_content"};
const Operation op_resize_application{&str_resize_application, opengl::wrapper_address(resize_application_wrapper),
                                      "vorn.scene.ui.window.Window.resize_application"};
const Operation op_resize_content{&str_resize_content, opengl::wrapper_address(resize_content_wrapper),
                                  "vorn.scene.ui.window.Window.resize_content"};

PyObject* window_object(WindowObject* self) { return reinterpret_cast<PyObject*>(self); }

// scene_state.frame_buffer.color_texture, read anew. New reference or null.
PyObject* content_texture(WindowObject* self) {
  // Nothing is cached: a frame buffer or colour texture replaced on the scene state is picked up
  // on the next draw.
  Ref scene_state = Ref::borrow(self->scene_state);
  Ref frame_buffer = Ref::steal(PyObject_GetAttr(scene_state.get(), str_frame_buffer));
  // If frame_buffer is missing, this returns null with the attribute error pending.
  return frame_buffer ? PyObject_GetAttr(frame_buffer.get(), str_color_texture) : nullptr;
}

// Queues each frame record through billboard_pass.add_sprite_vertex, as a record passes: converted to a
// record and back, so the pass gets exactly the eleven fields. The records go at the window's current
// depth: the pane stack moves windows back without rebuilding their frames, and a frame left at an older,
// nearer depth would be drawn over the content of the windows in front of it.
int queue_frame(WindowObject* self, PyObject* billboard_pass) {
  Ref vertices = Ref::borrow(self->ui_vertices);
  // Only a list is accepted; anything else raises TypeError in the wording Python uses for a
  // non-iterable.
  if (!PyList_Check(vertices.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(vertices.get())->tp_name);
    return -1;
  }
  // The size is read again on each pass because add_sprite_vertex runs Python code that may change
  // the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(vertices.get()); ++i) {
    Ref entry = Ref::borrow(PyList_GET_ITEM(vertices.get(), i));
    SpriteVertex record;
    // A malformed entry fails here, and the records already queued stay in the pass.
    if (sprite_vertex_from_dict(entry.get(), record) < 0) return -1;
    // Overwrites whatever depth the stored record held with the window's current stacking depth.
    record._depth = narrow_to_float(stacking_depth(self->depth));
    // add_sprite_vertex is looked up anew for each record; the dict is converted only when the
    // lookup has succeeded.
    Ref add = Ref::steal(PyObject_GetAttr(billboard_pass, str_add_sprite_vertex));
    Ref copy = Ref::steal(add ? sprite_vertex_to_dict(record) : nullptr);
    if (!copy || !Ref::steal(PyObject_CallOneArg(add.get(), copy.get()))) return -1;
  }
  return 0;
}

// The quad's rectangle in device coordinates: left, bottom, right, top.
struct DeviceRectangle {
  // Doubles, because they go straight to Vector4f through the "dddd" format, in Vector4f argument
  // order.
  double left, bottom, right, top;
};

// The content cell moved to the window's position (32-bit sums), mapped to the application area.
int content_rectangle(WindowObject* self, float width, float height, DeviceRectangle& out) {
  Ref position_held = Ref::borrow(self->position);
  Ref cell_held = Ref::borrow(self->content_cell);
  auto* position = instance_of<tensik::Vector2fObject>(position_held.get(), vector2f_type);
  auto* cell = position ? instance_of<tensik::RectanglefObject>(cell_held.get(), rectanglef_type) : nullptr;
  if (!cell) return -1;
  // In y-down application pixels the larger y is lower on the screen, so max_y gives the device
  // bottom. For position (100, 50) and a cell from (1, 21) to (201, 121), x runs from 101 to 301,
  // bottom comes from y 171 and top from y 71.
  out = {device_x(position->x + cell->min_x, width), device_y(position->y + cell->max_y, height),
         device_x(position->x + cell->max_x, width), device_y(position->y + cell->min_y, height)};
  return 0;
}

// The application rectangle's own corners mapped to it.
int application_rectangle(WindowObject* self, float width, float height, DeviceRectangle& out) {
  // The area's own min and max are used, so an area that does not start at the origin is placed
  // where it lies.
  Ref held = Ref::borrow(self->application_window);
  auto* area = instance_of<tensik::RectanglefObject>(held.get(), rectanglef_type);
  if (!area) return -1;
  out = {device_x(area->min_x, width), device_y(area->max_y, height), device_x(area->max_x, width),
         device_y(area->min_y, height)};
  return 0;
}

using QuadPlacement = int (*)(WindowObject*, float, float, DeviceRectangle&);

// The quad takes its depth from the scene it is drawn into, as the sprites of that scene do: its program
// reads the block of the context's open scene. A context that is not a Context, or has no open scene,
// leaves the block as it is.
int bind_scene_block(PyObject* program, PyObject* context) {
  // Returning 0 here skips binding rather than failing, so such a context draws with whatever
  // block is already bound.
  if (!PyObject_TypeCheck(context, context_type)) return 0;
  Ref scene_held = Ref::borrow(reinterpret_cast<opengl::ContextObject*>(context)->scene_state);
  if (!PyObject_TypeCheck(scene_held.get(), scene_state_type)) return 0;
  auto* scene = reinterpret_cast<opengl::SceneStateObject*>(scene_held.get());
  Ref blocks = Ref::steal(PyObject_GetAttr(program, str_uniform_blocks));
  Ref block = Ref::steal(blocks ? PyObject_GetItem(blocks.get(), str_scene_state_block) : nullptr);
  // Fails if the program has no uniform_blocks, has no SceneStateBlock, or bind raises.
  return block && Ref::steal(PyObject_CallMethodOneArg(block.get(), str_bind, scene->uniform_buffer)) ? 0 : -1;
}

// Sets the quad program's uniforms, binds the texture to unit 0 and draws the point through the context.
int draw_quad(WindowObject* self, PyObject* texture, PyObject* context, QuadPlacement place) {
  Ref program = Ref::borrow(self->program);
  // The depth float is made only if the id float succeeded, so a single null check covers both.
  Ref id = Ref::steal(PyFloat_FromDouble(self->id));
  Ref depth = Ref::steal(id ? PyFloat_FromDouble(stacking_depth(self->depth)) : nullptr);
  // u_s_tex is set to unit 0, which matches the set_texture(0, texture) call below.
  if (!depth || display::set_uniform(program.get(), str_u_s_tex, int_0) < 0 ||
      display::set_uniform(program.get(), str_u_id, id.get()) < 0 ||
      display::set_uniform(program.get(), str_u_depth, depth.get()) < 0) {
    return -1;
  }
  Ref application = Ref::borrow(self->application_window);
  double width, height;
  // The size is read from application_window on every draw, so a resize takes effect on the next
  // frame.
  if (read_number(application.get(), str_width, width) < 0 || read_number(application.get(), str_height, height) < 0) {
    return -1;
  }
  const float w = narrow_to_float(width), h = narrow_to_float(height);
  DeviceRectangle rectangle;
  // check_area runs first, so place never sees an area that check_area rejects.
  if (check_area(w, h) < 0 || place(self, w, h, rectangle) < 0) return -1;
  // Builds the Vector4f by calling its type with the four device coordinates.
  Ref corners = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(vector4f_type), "dddd", rectangle.left,
                                                 rectangle.bottom, rectangle.right, rectangle.top));
  if (!corners || display::set_uniform(program.get(), str_u_position, corners.get()) < 0) return -1;
  Ref units = Ref::steal(PyObject_GetAttr(context, str_texture_units));
  if (!units || !Ref::steal(PyObject_CallMethodObjArgs(units.get(), str_set_texture, int_0, texture, nullptr))) {
    return -1;
  }
  // The point count comes from the quad's vertex buffer; a negative result signals an error.
  const int count = display::quad_position_count(quad, self->vertex_buffer);
  if (count < 0 || bind_scene_block(program.get(), context) < 0) return -1;
  Ref count_object = Ref::steal(PyLong_FromLong(count));
  Ref draw_state = Ref::borrow(self->draw_state);
  // Draws count points from offset 0 with the window's draw state.
  if (!count_object || !Ref::steal(PyObject_CallMethodObjArgs(context, str_draw, int_0, count_object.get(),
                                                               draw_state.get(), nullptr))) {
    return -1;
  }
  // Unbinding is part of the result: if it fails, the draw still happened but -1 is returned.
  return display::unbind_quad(quad, self->vertex_array);
}

// Stores `rectangle` in `member`, rebuilds the layout and resizes the scene state to the content.
int store_and_resize(WindowObject* self, PyObject* WindowObject::*member, tensik::RectanglefObject* rectangle) {
  // `member` selects either application_window or content, so one routine serves both resize
  // operations.
  assign_slot(self->*member, as_object(rectangle));
  // The content of a full-screen window follows the application area, so both members end up
  // holding the same Rectanglef.
  if (member == &WindowObject::application_window && self->is_fullscreen) {
    assign_slot(self->content, as_object(rectangle));
  }
  // If a later step fails, the new rectangle stays stored and the layout stays rebuilt.
  if (!Ref::steal(self->table->resize(self, 0))) return -1;
  Ref scene_state_held = Ref::borrow(self->scene_state);
  Ref content_held = Ref::borrow(self->content);
  auto* scene_state = instance_of<opengl::SceneStateObject>(scene_state_held.get(), scene_state_type);
  auto* content = scene_state ? instance_of<tensik::RectanglefObject>(content_held.get(), rectanglef_type) : nullptr;
  // The scene state's own resize gets the content rectangle, so its frame buffer follows the
  // window's content size.
  return content && Ref::steal(scene_state->table->resize(scene_state, content, 0)) ? 0 : -1;
}

}  // namespace

// ----------------------------------------------------------------------------------------- operations

PyObject* draw_scene(WindowObject* self, opengl::ContextObject* context, PyObject* engine, int skip_override) {
  PyObject* result = nullptr;
  // skip_override 0 lets opengl::overridden hand the call to a Python override and return its
  // traced result.
  if (opengl::overridden(op_draw_scene, skip_override, self, result, as_object(context), as_object(engine))) {
    return opengl::traced(op_draw_scene, result);
  }
  // The context is type-checked only after override dispatch, so an override may receive any
  // object.
  if (check_argument_type(as_object(context), context_type, "context", false) < 0) return opengl::fail(op_draw_scene);
  Ref context_held = Ref::borrow(as_object(context));
  Ref scene_state = Ref::borrow(self->scene_state);
  // begin_scene's result is not checked; end_scene runs only when the engine's draw succeeds.
  context->table->begin_scene(context, scene_state.get(), 0);
  // When the engine fails the scene stays begun: the caller sees the error and skips the rest of its frame.
  if (!Ref::steal(PyObject_CallMethodOneArg(as_object(engine), str_draw_scene, scene_state.get()))) {
    return opengl::fail(op_draw_scene);
  }
  context->table->end_scene(context, 0);
  Py_RETURN_NONE;
}

PyObject* draw_window(WindowObject* self, PyObject* context, PyObject* billboard_pass, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_draw_window, skip_override, self, result, as_object(context),
                         as_object(billboard_pass))) {
    return opengl::traced(op_draw_window, result);
  }
  // Keeps self alive across the table calls, which may run Python overrides.
  Ref keep = Ref::borrow(window_object(self));
  // A full-screen window has no frame, so its sprites are not queued.
  if (!self->is_fullscreen && !Ref::steal(self->table->draw_ui(self, billboard_pass, 0))) {
    return opengl::fail(op_draw_window);
  }
  Ref texture = Ref::steal(content_texture(self));
  if (!texture) return opengl::fail(op_draw_window);
  // Chooses the content quad or the full-screen quad; both receive the texture read just above.
  auto draw = self->is_fullscreen ? self->table->draw_fullscreen_content : self->table->draw_content;
  if (!Ref::steal(draw(self, texture.get(), context, 0))) return opengl::fail(op_draw_window);
  Py_RETURN_NONE;
}

PyObject* draw_ui(WindowObject* self, PyObject* billboard_pass, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_draw_ui, skip_override, self, result, as_object(billboard_pass))) {
    return opengl::traced(op_draw_ui, result);
  }
  // Sprites are queued into the pass here, not drawn.
  if (queue_frame(self, as_object(billboard_pass)) < 0) return opengl::fail(op_draw_ui);
  Py_RETURN_NONE;
}

PyObject* draw_content(WindowObject* self, PyObject* texture, PyObject* context, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_draw_content, skip_override, self, result, as_object(texture), as_object(context))) {
    return opengl::traced(op_draw_content, result);
  }
  // Passes content_rectangle as the placement, so the quad covers the moved content cell.
  if (draw_quad(self, as_object(texture), as_object(context), content_rectangle) < 0) {
    return opengl::fail(op_draw_content);
  }
  Py_RETURN_NONE;
}

PyObject* draw_fullscreen_content(WindowObject* self, PyObject* texture, PyObject* context, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_draw_fullscreen_content, skip_override, self, result, as_object(texture),
                         as_object(context))) {
    return opengl::traced(op_draw_fullscreen_content, result);
  }
  // Passes application_rectangle as the placement, so the quad covers the whole application area.
  if (draw_quad(self, as_object(texture), as_object(context), application_rectangle) < 0) {
    return opengl::fail(op_draw_fullscreen_content);
  }
  Py_RETURN_NONE;
}

PyObject* resize_application(WindowObject* self, tensik::RectanglefObject* application_window, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_resize_application, skip_override, self, result, as_object(application_window))) {
    return opengl::traced(op_resize_application, result);
  }
  // The type is checked before anything is stored, so a wrong argument leaves the window
  // unchanged.
  if (check_argument_type(as_object(application_window), rectanglef_type, "application_window", false) < 0 ||
      store_and_resize(self, &WindowObject::application_window, application_window) < 0) {
    return opengl::fail(op_resize_application);
  }
  Py_RETURN_NONE;
}

PyObject* resize_content(WindowObject* self, tensik::RectanglefObject* content, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_resize_content, skip_override, self, result, as_object(content))) {
    return opengl::traced(op_resize_content, result);
  }
  // Same sequence for the content rectangle; in full-screen mode resize_application overwrites
  // this content again on its next call.
  if (check_argument_type(as_object(content), rectanglef_type, "content", false) < 0 ||
      store_and_resize(self, &WindowObject::content, content) < 0) {
    return opengl::fail(op_resize_content);
  }
  Py_RETURN_NONE;
}

namespace {

WindowObject* cast(PyObject* self) { return reinterpret_cast<WindowObject*>(self); }

// Two arguments by position or keyword; null with an exception pending.
bool two_arguments(const char* function, PyObject* first, PyObject* second, PyObject* args, PyObject* kwargs,
                   PyObject* (&values)[2]) {
  // Both arguments are required and may be given by position or keyword.
  PyObject* names[] = {first, second};
  return parse_arguments(function, args, kwargs, names, 2, values) == 0;
}

// Wrappers pass skip_override 1 because the call already arrived through the Python method, so no
// override lookup is repeated.
PyObject* draw_scene_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[2];
  if (!two_arguments("draw_scene", str_context, str_engine, args, kwargs, values)) return opengl::fail(op_draw_scene);
  // The context is cast unchecked here; draw_scene checks its type.
  return draw_scene(cast(self), reinterpret_cast<opengl::ContextObject*>(values[0]), values[1], 1);
}

PyObject* draw_window_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[2];
  if (!two_arguments("draw_window", str_context, str_billboard_pass, args, kwargs, values)) {
    return opengl::fail(op_draw_window);
  }
  return draw_window(cast(self), values[0], values[1], 1);
}

// A METH_O method, so the single argument is passed through without parsing.
PyObject* draw_ui_wrapper(PyObject* self, PyObject* billboard_pass) { return draw_ui(cast(self), billboard_pass, 1); }

PyObject* draw_content_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[2];
  if (!two_arguments("draw_content", str_texture, str_context, args, kwargs, values)) {
    return opengl::fail(op_draw_content);
  }
  return draw_content(cast(self), values[0], values[1], 1);
}

PyObject* draw_fullscreen_content_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[2];
  if (!two_arguments("draw_fullscreen_content", str_texture, str_context, args, kwargs, values)) {
    return opengl::fail(op_draw_fullscreen_content);
  }
  return draw_fullscreen_content(cast(self), values[0], values[1], 1);
}

// The cast is unchecked; resize_application checks the type before using it.
PyObject* resize_application_wrapper(PyObject* self, PyObject* application_window) {
  return resize_application(cast(self), reinterpret_cast<tensik::RectanglefObject*>(application_window), 1);
}

PyObject* resize_content_wrapper(PyObject* self, PyObject* content) {
  return resize_content(cast(self), reinterpret_cast<tensik::RectanglefObject*>(content), 1);
}

}  // namespace

// Copied by init_classes into the class's method list up to the null-named sentinel.
PyMethodDef drawing_methods[] = {
    {"draw_scene", method(draw_scene_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Window.draw_scene(self, Context context, engine)"},
    {"draw_window", method(draw_window_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Window.draw_window(self, context, billboard_pass)"},
    {"draw_ui", draw_ui_wrapper, METH_O, "Window.draw_ui(self, billboard_pass)"},
    {"draw_content", method(draw_content_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Window.draw_content(self, texture, context)"},
    {"draw_fullscreen_content", method(draw_fullscreen_content_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Window.draw_fullscreen_content(self, texture, context)"},
    {"resize_application", resize_application_wrapper, METH_O,
     "Window.resize_application(self, Rectanglef application_window)"},
    {"resize_content", resize_content_wrapper, METH_O, "Window.resize_content(self, Rectanglef content)"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vorn::scene::window_module
