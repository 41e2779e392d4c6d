// vorn.scene.ui.window: Window, one framed, movable, resizable pane of the screen. This file holds the
// class, its construction and the module's load; the operations live in window_layout.cpp (frame grid and
// sprites), window_input.cpp (pointer and focus) and window_drawing.cpp (drawing and resizing).
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/ui/ui_classes.hpp"
#include "vorn/scene/ui/window_module.hpp"

namespace vorn::scene::window_module {

// Interned attribute and method names shared by the module's operation files, filled from the
// `strings` table when the module loads.
PyObject* str_context;
PyObject* str_engine;
PyObject* str_billboard_pass;
PyObject* str_texture;
PyObject* str_x;
PyObject* str_y;
PyObject* str_draw_scene;
PyObject* str_draw_window;
PyObject* str_draw_ui;
PyObject* str_draw_content;
PyObject* str_draw_fullscreen_content;
PyObject* str_resize_application;
PyObject* str_resize_content;
PyObject* str_resize;
PyObject* str_update_window_rectangle;
PyObject* str_create_vertices;
PyObject* str_on_mouse_move;
PyObject* str_on_mouse_press;
PyObject* str_contains_point;
PyObject* str_set_focus;
PyObject* str_add_sprite_vertex;
PyObject* str_draw;
PyObject* str_frame_buffer;
PyObject* str_color_texture;
PyObject* str_texture_units;
PyObject* str_set_texture;
PyObject* str_uniform_blocks;
PyObject* str_scene_state_block;
PyObject* str_bind;
PyObject* str_width;
PyObject* str_height;
PyObject* str_u_s_tex;
PyObject* str_u_id;
PyObject* str_u_depth;
PyObject* str_u_position;
// Shared integer 0, made by init_cached_constants; drawing uses it as the texture unit and as the
// first argument of context.draw.
PyObject* int_0;

// Bound types copied from `classes` by import_classes; the operation files use them for their type
// checks and casts.
PyTypeObject* vector2f_type;
PyTypeObject* vector4f_type;
PyTypeObject* rectanglef_type;
PyTypeObject* scene_state_type;
PyTypeObject* context_type;
PyTypeObject* mouse_state_type;
// Screen-quad classes, copied by value from classes.quad, that build_screen_quad and the drawing
// code use.
display::ScreenQuadClasses quad;

}  // namespace vorn::scene::window_module

namespace {

using namespace vorn::scene::window_module;
using vorn::Module;
using vorn::Ref;
using vorn::scene::WindowObject;
using W = WindowObject;

using WindowClass = vorn::ExtensionClass<
    W, &W::position, &W::application_window, &W::window_rectangle, &W::content, &W::scene_state, &W::top_left_cell,
    &W::top_cell, &W::top_right_cell, &W::header_left_cell, &W::header_cell, &W::header_right_cell, &W::left_cell,
    &W::content_cell, &W::right_cell, &W::bottom_left_cell, &W::bottom_cell, &W::bottom_right_cell,
    &W::top_left_zone, &W::top_zone, &W::top_right_zone, &W::header_left_zone, &W::header_zone,
    &W::header_right_zone, &W::left_zone, &W::right_zone, &W::bottom_left_zone, &W::bottom_zone,
    &W::bottom_right_zone, &W::frame_rects, &W::ui_vertices, &W::program, &W::vertex_buffer, &W::render_state,
    &W::vertex_array, &W::draw_state, &W::vertex_description>;

// Name of the frame that initialise adds to a traceback when construction fails.
constexpr const char* cinit_name = "vorn.scene.ui.window.Window.__cinit__";

// Keyword names used only by the constructor; the other names live in the shared namespace above.
PyObject* str_id;
PyObject* str_position;
PyObject* str_content;
PyObject* str_application_window;
PyObject* str_scene_state;
PyObject* str_header;
PyObject* str_margin;
PyObject* str_is_fullscreen;
// Default header (20) and margin (1), preset in the argument array before parsing.
PyObject* int_20;
PyObject* int_1;
PyObject* program_arguments;  // ("screen_aligned_quad_vs.glsl", "screen_aligned_quad_fs.glsl", ...gs)
PyObject* origin_arguments;   // (0.0, 0.0, 0.0)

// Filled by import_classes with the window module's list; window, camera and back_buffer stay null
// here.
vorn::scene::ui::UiClasses classes;

// Positional initialisation, so the order must match the slot numbers of WindowTable (draw_scene
// is 0, set_focus is 13); a swap would silently call the wrong operation.
const vorn::scene::WindowTable window_table = {
    draw_scene,         draw_window,    draw_ui,        draw_content,   draw_fullscreen_content,
    resize_application, resize_content, resize,         update_window_rectangle, create_vertices,
    on_mouse_move,      on_mouse_press, contains_point, set_focus,
};

// ---------------------------------------------------------------------------------------- construction

// The arguments in the order they are tested: the identifier, the flag, then the four typed arguments.
int take_arguments(W* self, PyObject* args, PyObject* kwargs, PyObject* (&values)[8]) {
  // Keyword order of the constructor: the first five are required and the last three are optional,
  // matching the 5 and 8 passed to parse_arguments.
  PyObject* names[] = {str_id,          str_position, str_content, str_application_window,
                       str_scene_state, str_header,   str_margin,  str_is_fullscreen};
  // Defaults are set before parsing so that any omitted optional argument keeps them: header 20,
  // margin 1, is_fullscreen False.
  values[5] = int_20;
  values[6] = int_1;
  values[7] = Py_False;
  bool fullscreen = false;
  // The chain stops at the first failure with the exception pending, and self->id has already been
  // written by then even if a later check fails.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 5, 8, values) < 0 ||
      vorn::to_float(values[0], self->id) < 0 || vorn::to_bool(values[7], fullscreen) < 0 ||
      vorn::check_argument_type(values[1], vector2f_type, "position", false) < 0 ||
      vorn::check_argument_type(values[2], rectanglef_type, "content", false) < 0 ||
      vorn::check_argument_type(values[3], rectanglef_type, "application_window", false) < 0 ||
      vorn::check_argument_type(values[4], scene_state_type, "scene_state", false) < 0) {
    return -1;
  }
  // The flag reaches the instance only after every check has passed.
  self->is_fullscreen = fullscreen;
  return 0;
}

int construct(W* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[8];
  if (take_arguments(self, args, kwargs, values) < 0) return -1;
  // A new window starts at depth 0, the front, until the pane stack assigns one.
  self->depth = 0;
  // Converts either the preset defaults or the caller's values; a non-number fails here, after the
  // type checks.
  if (vorn::to_float(values[5], self->header) < 0 || vorn::to_float(values[6], self->margin) < 0) return -1;
  // Both lists are created before either is stored, so a failed allocation leaves the instance's
  // previous members untouched.
  Ref frame_rects = Ref::steal(PyList_New(0));
  Ref ui_vertices = Ref::steal(PyList_New(0));
  if (!frame_rects || !ui_vertices) return -1;
  // Py_SETREF drops the previous member only after the new list is in place.
  Py_SETREF(self->frame_rects, frame_rects.release());
  Py_SETREF(self->ui_vertices, ui_vertices.release());
  // These members must be set before resize and update_window_rectangle run, since those read the
  // position, content and application area.
  vorn::assign_slot(self->application_window, values[3]);
  vorn::assign_slot(self->scene_state, values[4]);
  vorn::assign_slot(self->content, values[2]);
  vorn::assign_slot(self->position, values[1]);
  self->focused = 0;
  // Called through the table with skip_override 0, so opengl::overridden can route them to a
  // Python override; resize runs before update_window_rectangle, and the results are only checked
  // for null.
  if (!Ref::steal(self->table->resize(self, 0)) || !Ref::steal(self->table->update_window_rectangle(self, 0))) {
    return -1;
  }
  // The content quad: one point that the program's geometry stage widens into the content rectangle.
  return vorn::scene::display::build_screen_quad(
      quad, program_arguments, origin_arguments,
      {self->program, self->vertex_buffer, self->vertex_description, self->vertex_array, self->render_state,
       self->draw_state},
      true);
}

// The tp_init hook: on failure it adds the __cinit__ frame to the traceback and returns -1 with
// the exception still pending.
int initialise(W* self, PyObject* args, PyObject* kwargs) {
  if (construct(self, args, kwargs) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  return 0;
}

// Converts the float id to a Python float on each read.
PyObject* get_id(PyObject* self, void*) { return PyFloat_FromDouble(WindowClass::cast(self)->id); }
// Reports focused as a bool; any nonzero value reads as True.
PyObject* get_focused(PyObject* self, void*) { return PyBool_FromLong(WindowClass::cast(self)->focused); }

// Read-only properties, since both setters are null.
PyGetSetDef properties[] = {
    {"id", get_id, nullptr, "the window's pick identifier", nullptr},
    {"focused", get_focused, nullptr, "whether the window holds the focus", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The host methods in slot order, then the pickling refusal.
std::vector<PyMethodDef> methods;

// ---------------------------------------------------------------------------------------------- module

int init_cached_constants(Module& m) {
  // Builds the module's constant objects once per load; a failed step leaves a null that the check
  // below reports.
  int_0 = PyLong_FromLong(0);
  int_1 = PyLong_FromLong(1);
  int_20 = PyLong_FromLong(20);
  program_arguments = Py_BuildValue("(sss)", "screen_aligned_quad_vs.glsl", "screen_aligned_quad_fs.glsl",
                                    "screen_aligned_quad_gs.glsl");
  origin_arguments = Py_BuildValue("(ddd)", 0.0, 0.0, 0.0);
  // If any constant is null, m.fail records this line and loading stops.
  return int_0 && int_1 && int_20 && program_arguments && origin_arguments ? 0 : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_window =
    "Window(id, position, content, application_window, scene_state, header=20, margin=1, is_fullscreen=False)\n"
    "\n"
    "One movable, resizable pane of the screen: the picture of its own scene state, shown inside a frame\n"
    "(a title bar to drag it by, borders and corners to resize it by) or over the whole application area.\n"
    "Hand it to a PaneStack, which renders its scene, composes it and routes the pointer to it.\n"
    "\n"
    "id: the window's identifier, a number the application tells its windows apart by.\n"
    "position: its top-left corner (Vector2f, pixels from the application area's top-left, y down).\n"
    "content: its content's size, a Rectanglef (0, 0, width, height) in pixels.\n"
    "application_window: the application's area (Rectanglef), which the stack's resize_application\n"
    "updates.\n"
    "scene_state: the SceneState the window shows; it keeps it and draws it through the engine.\n"
    "header: the title bar's height in pixels. margin: the border's width in pixels.\n"
    "is_fullscreen: True for a window without frame over the whole area (header and margin unused).";

// Builds the class's method list and registers Window with its table and initialiser.
int init_classes(Module& m) {
  // Copies each of the three operation files' tables up to its null-named sentinel, in drawing,
  // layout, input order.
  for (PyMethodDef* table : {drawing_methods, layout_methods, input_methods}) {
    for (PyMethodDef* entry = table; entry->ml_name; ++entry) methods.push_back(*entry);
  }
  // Appends the pickling refusal and the terminating sentinel that Python needs to end the method
  // array.
  const PyMethodDef closing[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};
  methods.insert(methods.end(), std::begin(closing), std::end(closing));
  // Both hooks are set before ready, so every Window created afterwards gets the table and the
  // constructor.
  WindowClass::table = &window_table;
  WindowClass::initialise = initialise;
  // methods.data() is handed to the type, so the vector must not grow or be reallocated after this
  // call.
  return vorn::ready<WindowClass>(m, "vorn.scene.ui.window.Window", "Window", sizeof(W), methods.data(), properties,
                                  true, nullptr, doc_window) < 0
             ? m.fail(__LINE__)
             : 0;
}

// Binds the window module's class list, then copies the types the operation files use into their
// shared globals.
int import_classes(Module& m) {
  if (vorn::scene::ui::import_ui_classes(vorn::scene::ui::UiModule::window, classes) < 0) return m.fail(__LINE__);
  vector2f_type = classes.vector2f;
  vector4f_type = classes.vector4f;
  rectanglef_type = classes.rectanglef;
  scene_state_type = classes.scene_state;
  context_type = classes.context;
  mouse_state_type = classes.mouse_state;
  // The screen-quad classes are copied by value into the shared `quad`.
  quad = classes.quad;
  return 0;
}

// Each record fills one global when the module loads, including display's uniforms and value
// names; str_create_vertices is looked up as "_create_vertices". The empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_id, "id"),
    vorn::identifier(&str_position, "position"),
    vorn::identifier(&str_content, "content"),
    vorn::identifier(&str_application_window, "application_window"),
    vorn::identifier(&str_scene_state, "scene_state"),
    vorn::identifier(&str_header, "header"),
    vorn::identifier(&str_margin, "margin"),
    vorn::identifier(&str_is_fullscreen, "is_fullscreen"),
    vorn::identifier(&str_context, "context"),
    vorn::identifier(&str_engine, "engine"),
    vorn::identifier(&str_billboard_pass, "billboard_pass"),
    vorn::identifier(&str_texture, "texture"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_draw_scene, "draw_scene"),
    vorn::identifier(&str_draw_window, "draw_window"),
    vorn::identifier(&str_draw_ui, "draw_ui"),
    vorn::identifier(&str_draw_content, "draw_content"),
    vorn::identifier(&str_draw_fullscreen_content, "draw_fullscreen_content"),
    vorn::identifier(&str_resize_application, "resize_application"),
    vorn::identifier(&str_resize_content, "resize_content"),
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_update_window_rectangle, "update_window_rectangle"),
    vorn::identifier(&str_create_vertices, "_create_vertices"),
    vorn::identifier(&str_on_mouse_move, "on_mouse_move"),
    vorn::identifier(&str_on_mouse_press, "on_mouse_press"),
    vorn::identifier(&str_contains_point, "contains_point"),
    vorn::identifier(&str_set_focus, "set_focus"),
    vorn::identifier(&str_add_sprite_vertex, "add_sprite_vertex"),
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_frame_buffer, "frame_buffer"),
    vorn::identifier(&str_color_texture, "color_texture"),
    vorn::identifier(&str_texture_units, "texture_units"),
    vorn::identifier(&str_set_texture, "set_texture"),
    vorn::identifier(&vorn::scene::display::str_uniforms, "uniforms"),
    vorn::identifier(&vorn::scene::display::str_value, "value"),
    vorn::identifier(&str_uniform_blocks, "uniform_blocks"),
    vorn::identifier(&str_scene_state_block, "SceneStateBlock"),
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_u_s_tex, "u_s_tex"),
    vorn::identifier(&str_u_id, "u_id"),
    vorn::identifier(&str_u_depth, "u_depth"),
    vorn::identifier(&str_u_position, "u_position"),
    {},
};

// An m_size of -1 marks a module that keeps its state in globals, which is what the variables
// above are.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "window", nullptr, -1, nullptr};

// Ties the name, source path, string table and load steps together for Module::load to run.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.ui.window",
    .source_path = "vorn\\scene\\ui\\window.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = vorn::opengl::import_drawing_functions_step,
};
Module module_state{module_definition};

}  // namespace

// The entry point Python looks up by the module name "window".
PyMODINIT_FUNC PyInit_window() { return module_state.load(); }
