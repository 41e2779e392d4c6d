// vorn.scene.ui.mouse_state: MouseState, the mouse-event record the application passes to the pane stack
// and its windows.
#include "vorn/scene/ui/mouse_state.hpp"

#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::scene::MouseStateObject;
using MouseStateClass = vorn::ExtensionClass<MouseStateObject>;

// Keyword names for the constructor, interned from `strings` when the module loads.
PyObject *str_pressed, *str_x, *str_y, *str_dx, *str_dy, *str_wheel;

// Member pointers in argument order. Their indexes match the names in initialise and the Index of
// each property's accessors.
constexpr std::int32_t MouseStateObject::* fields[] = {&MouseStateObject::pressed, &MouseStateObject::x,
                                                       &MouseStateObject::y,       &MouseStateObject::dx,
                                                       &MouseStateObject::dy,      &MouseStateObject::wheel};
constexpr Py_ssize_t field_count = std::size(fields);

// MouseState(pressed=0, x=0, y=0, dx=0, dy=0, wheel=0), by position or keyword.
int initialise(MouseStateObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_pressed, str_x, str_y, str_dx, str_dy, str_wheel};
  // Arguments not given stay null and keep the 0 in `converted`.
  PyObject* values[field_count] = {};
  std::int32_t converted[field_count] = {};
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 0, field_count, values) < 0) {
    VORN_TRACEBACK("vorn.scene.ui.mouse_state.MouseState.__cinit__");
    return -1;
  }
  for (Py_ssize_t i = 0; i < field_count; ++i) {
    // Every value is converted before any field is written. For example, MouseState(x=5, y="a")
    // fails and leaves all six fields untouched.
    if (values[i] && vorn::to_int32(values[i], converted[i]) < 0) {
      VORN_TRACEBACK("vorn.scene.ui.mouse_state.MouseState.__cinit__");
      return -1;
    }
  }
  for (Py_ssize_t i = 0; i < field_count; ++i) self->*fields[i] = converted[i];
  return 0;
}

template <std::size_t Index>
PyObject* get_field(PyObject* self, void*) {
  // Every int32 value fits in a long, so the getter needs no range check.
  return PyLong_FromLong(MouseStateClass::cast(self)->*fields[Index]);
}

template <std::size_t Index>
int set_field(PyObject* self, PyObject* value, void*) {
  // A null value means the attribute is being deleted, which is refused.
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "MouseState fields cannot be deleted");
    return -1;
  }
  // Converts and writes straight into the member. The int32 range check is left to to_int32.
  return vorn::to_int32(value, MouseStateClass::cast(self)->*fields[Index]);
}

PyObject* repr(PyObject* object) {
  auto* self = MouseStateClass::cast(object);
  // The repr uses the object's own type name, so a subclass shows its own name.
  vorn::Ref name = vorn::Ref::steal(PyType_GetName(Py_TYPE(object)));
  if (!name) return nullptr;
  return PyUnicode_FromFormat("%U(pressed=%d, x=%d, y=%d, dx=%d, dy=%d, wheel=%d)", name.get(), self->pressed,
                              self->x, self->y, self->dx, self->dy, self->wheel);
}

PyMethodDef methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};

PyGetSetDef properties[] = {
    {"pressed", get_field<0>, set_field<0>, "non-zero while the mouse button is held", nullptr},
    {"x", get_field<1>, set_field<1>, "pointer x in application pixels", nullptr},
    {"y", get_field<2>, set_field<2>, "pointer y in application pixels, y down", nullptr},
    {"dx", get_field<3>, set_field<3>, "horizontal movement since the previous event, pixels", nullptr},
    {"dy", get_field<4>, set_field<4>, "vertical movement since the previous event, pixels", nullptr},
    {"wheel", get_field<5>, set_field<5>, "wheel steps of a wheel event, positive away from the user", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_mouse_state =
    "MouseState(pressed=0, x=0, y=0, dx=0, dy=0, wheel=0)\n"
    "\n"
    "One pointer event as the application hands it to a PaneStack, in framebuffer pixels from the\n"
    "top-left corner, y down.\n"
    "\n"
    "pressed: 1 while the button is held, else 0. x, y: the pointer's pixel. dx, dy: the move since the\n"
    "last event, in the same pixels. wheel: the wheel's steps.";

// initialise and tp_repr are set before the class is readied.
int init_classes(Module& m) {
  MouseStateClass::initialise = initialise;
  MouseStateClass::type.tp_repr = repr;
  if (vorn::ready<MouseStateClass>(m, "vorn.scene.ui.mouse_state.MouseState", "MouseState",
                                   sizeof(MouseStateObject), methods, properties, false, nullptr,
                                   doc_mouse_state) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// An m_size of -1 gives the module no per-interpreter state. The interned strings are globals of
// this file.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "mouse_state",
                          "The pointer event the application hands to the pane stack.",
                          -1, nullptr};

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_pressed, "pressed"), vorn::identifier(&str_x, "x"),   vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_dx, "dx"),           vorn::identifier(&str_dy, "dy"), vorn::identifier(&str_wheel, "wheel"),
    {},
};

// Ties the module's name, its strings and its class setup together for Module to run when loading.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.ui.mouse_state",
    .source_path = "vorn\\scene\\ui\\mouse_state.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Loading goes through module_state, which returns the module object or null on failure.
PyMODINIT_FUNC PyInit_mouse_state() { return module_state.load(); }
