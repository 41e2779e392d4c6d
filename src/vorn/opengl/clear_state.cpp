// vorn.opengl.clear_state: ClearState.
#include "vorn/opengl/clear_state.hpp"

#include "tensik/vector.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::ClearStateObject;
using ClearStateClass = vorn::ExtensionClass<ClearStateObject, &ClearStateObject::color>;

// The Vector4f class from tensik.vector, set by init_classes; initialise and set_color both need
// it, so it must be imported before any ClearState is made.
PyTypeObject* vector4f_type;

// A setter gets a null value when the attribute is deleted; this turns that into AttributeError so
// color, depth and stencil always hold a value.
int refuse_deletion(PyObject* value) {
  if (value) return 0;
  PyErr_SetString(PyExc_AttributeError, "clear-state settings cannot be deleted");
  return -1;
}

PyObject* get_color(PyObject* self, void*) { return Py_NewRef(ClearStateClass::cast(self)->color); }

// Deletion and any value that is not a Vector4f are refused; the object assigned is kept as given,
// not copied.
int set_color(PyObject* self, PyObject* value, void*) {
  if (refuse_deletion(value) < 0 || vorn::check_argument_type(value, vector4f_type, "color", false) < 0) return -1;
  vorn::assign_slot(ClearStateClass::cast(self)->color, value);
  return 0;
}

PyObject* get_depth(PyObject* self, void*) { return PyFloat_FromDouble(ClearStateClass::cast(self)->depth); }

int set_depth(PyObject* self, PyObject* value, void*) {
  double depth;
  if (refuse_deletion(value) < 0 || vorn::to_double(value, depth) < 0) return -1;
  // The negated range test also refuses NaN, which fails both comparisons: 1.5 and nan raise
  // ValueError, 0.25 passes.
  if (!(depth >= 0.0 && depth <= 1.0)) {
    PyErr_Format(PyExc_ValueError, "clear depth must lie in [0, 1] (got %R)", value);
    return -1;
  }
  // Narrowed to GLfloat only after the check, so the stored depth stays within [0, 1].
  ClearStateClass::cast(self)->depth = static_cast<GLfloat>(depth);
  return 0;
}

PyObject* get_stencil(PyObject* self, void*) { return PyLong_FromLong(ClearStateClass::cast(self)->stencil); }

// to_int32 converts straight into the stencil field and returns its own status.
int set_stencil(PyObject* self, PyObject* value, void*) {
  return refuse_deletion(value) < 0 ? -1 : vorn::to_int32(value, ClearStateClass::cast(self)->stencil);
}

// Depth and stencil get their defaults before arguments are parsed, so they are set even when
// parsing fails.
int initialise(ClearStateObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.clear_state.ClearState.__cinit__";
  self->depth = 1.0f;
  self->stencil = 0;
  // No names and a count of zero: any positional or keyword argument makes this fail.
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  // The default colour (0, 0, 0, 1) is built by calling Vector4f with four doubles; the new
  // reference is taken over, then stored by assign_slot.
  Ref color = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(vector4f_type), "dddd", 0.0, 0.0, 0.0, 1.0));
  if (!color) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->color, color.get());
  return 0;
}

PyMethodDef methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};

PyGetSetDef properties[] = {
    {"color", get_color, set_color, "Vector4f: colour attachment 0 is cleared to it", nullptr},
    {"depth", get_depth, set_depth, "depth clear value in [0, 1]", nullptr},
    {"stencil", get_stencil, set_stencil, "stencil clear value", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_clear_state =
    "ClearState()\n"
    "\n"
    "The values a clear writes: color (a Vector4f, RGBA), depth and stencil; a scene state clears its\n"
    "frame buffer with its own. Takes no arguments.";

// Vector4f is imported before the class is readied; m.fail receives the line of whichever step
// failed.
int init_classes(Module& m) {
  vector4f_type = vorn::import_class("tensik.vector", "Vector4f", sizeof(tensik::Vector4fObject));
  if (!vector4f_type) return m.fail(__LINE__);
  ClearStateClass::initialise = initialise;
  if (vorn::ready<ClearStateClass>(m, "vorn.opengl.clear_state.ClearState", "ClearState", sizeof(ClearStateObject),
                                   methods, properties, true, nullptr, doc_clear_state) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "clear_state",
                          "The values a frame buffer is cleared to.",
                          -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.clear_state",
    .source_path = "vorn\\opengl\\clear_state.cpp",
    .definition = &definition,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_clear_state() { return module_state.load(); }
