// vorn_probes.provider: a class with typed operations, an exported function and an exported variable.
#include <cstdio>

#include "shape.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using ShapeClass = vorn::ExtensionClass<ShapeObject, &ShapeObject::label>;

// These five are filled from the strings table by vorn::identifier when the module loads.
PyObject* str_area;
PyObject* str_describe;
PyObject* str_poke;
PyObject* str_width;
PyObject* str_height;
// None after init_module_variables and 41 after body. Importers hold its address, not its value.
PyObject* counter;  // exported variable

// Declared ahead because each operation passes its wrapper's address to dispatch, while each
// wrapper calls back into its operation.
PyObject* area_wrapper(PyObject* self, PyObject*);
PyObject* describe_wrapper(PyObject* self, PyObject* prefix);
PyObject* poke_wrapper(PyObject* self, PyObject* times);

double area(ShapeObject* self, int skip_override) {
  double result = 0.0;
  // A zero skip_override asks dispatch_plain about a Python override. When it reports handled,
  // result already holds the override's value.
  if (!skip_override && vorn::dispatch_plain(reinterpret_cast<PyObject*>(self), str_area,
                                             reinterpret_cast<void*>(area_wrapper), "vorn_probes.provider.Shape.area",
                                             result) == vorn::Dispatch::handled) {
    return result;
  }
  // A double return cannot carry an error, so the error is reported as unraisable and 0.0 is
  // returned. For example, width -2 gives 0.0.
  if (self->width < 0) {
    PyErr_SetString(PyExc_ValueError, "negative width");
    VORN_TRACEBACK("vorn_probes.provider.Shape.area");
    vorn::report_unraisable("vorn_probes.provider.Shape.area");
    return 0.0;
  }
  // A width of 3 and a height of 4 give 12.
  return self->width * self->height;
}

PyObject* describe(ShapeObject* self, PyObject* prefix, int skip_override) {
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(reinterpret_cast<PyObject*>(self), str_describe,
                                              reinterpret_cast<void*>(describe_wrapper), result,
                                              prefix) == vorn::Dispatch::handled) {
    // The override's result is a new reference or null; null gets a traceback entry.
    if (!result) VORN_TRACEBACK("vorn_probes.provider.Shape.describe");
    return result;
  }
  char size[64];
  // %g drops trailing zeros: a width of 3 and a height of 4.5 give "3x4.5".
  std::snprintf(size, sizeof size, "%gx%g", self->width, self->height);
  // %S uses str(prefix): a prefix of "box" gives "box 3x4.5".
  result = PyUnicode_FromFormat("%S %s", prefix, size);
  if (!result) VORN_TRACEBACK("vorn_probes.provider.Shape.describe");
  return result;
}

void poke(ShapeObject* self, std::int32_t times, int skip_override) {
  // poke returns nothing, so a vorn::Nothing stands in as dispatch_plain's result, and times is
  // forwarded to the override.
  vorn::Nothing nothing;
  if (!skip_override && vorn::dispatch_plain(reinterpret_cast<PyObject*>(self), str_poke,
                                             reinterpret_cast<void*>(poke_wrapper), "vorn_probes.provider.Shape.poke",
                                             nothing, times) == vorn::Dispatch::handled) {
    return;
  }
  self->pokes += times;
}

// Aggregate initialisation, so the order must follow ShapeTable's field order: area, describe,
// poke.
const ShapeTable shape_table = {area, describe, poke};

PyObject* area_wrapper(PyObject* self, PyObject*) {
  // Passing 1 skips the override check, so a call through the Python method always runs the native
  // code.
  return PyFloat_FromDouble(area(ShapeClass::cast(self), 1));
}
PyObject* describe_wrapper(PyObject* self, PyObject* prefix) {
  PyObject* result = describe(ShapeClass::cast(self), prefix, 1);
  if (!result) VORN_TRACEBACK("vorn_probes.provider.Shape.describe");
  return result;
}
PyObject* poke_wrapper(PyObject* self, PyObject* times_object) {
  std::int32_t times;
  // A value that to_int32 cannot convert fails here, before poke runs.
  if (vorn::to_int32(times_object, times) < 0) {
    VORN_TRACEBACK("vorn_probes.provider.Shape.poke");
    return nullptr;
  }
  poke(ShapeClass::cast(self), times, 1);
  Py_RETURN_NONE;
}

int initialise(ShapeObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_width, str_height};
  PyObject* values[2];
  // width and height may be given by position or keyword. Either conversion failing makes
  // construction fail with -1.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 2, values) < 0 ||
      vorn::to_double(values[0], self->width) < 0 || vorn::to_double(values[1], self->height) < 0) {
    VORN_TRACEBACK("vorn_probes.provider.Shape.__cinit__");
    return -1;
  }
  return 0;
}

// Both properties have no setter, so they are read-only from Python.
PyObject* get_pokes(PyObject* self, void*) { return PyLong_FromLong(ShapeClass::cast(self)->pokes); }
PyObject* get_label(PyObject* self, void*) { return Py_NewRef(ShapeClass::cast(self)->label); }

PyMethodDef shape_methods[] = {
    {"area", area_wrapper, METH_NOARGS, "Shape.area(self) -> float"},
    {"describe", describe_wrapper, METH_O, "Shape.describe(self, prefix)"},
    {"poke", poke_wrapper, METH_O, "Shape.poke(self, int times) -> void"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef shape_properties[] = {
    {"pokes", get_pokes, nullptr, nullptr, nullptr},
    {"label", get_label, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Native callers reach the operations through the table, with the override check on.
PyObject* call_area(PyObject*, PyObject* shape) {
  if (vorn::check_argument_type(shape, &ShapeClass::type, "shape", false) < 0) return nullptr;
  auto* self = ShapeClass::cast(shape);
  // The 0 keeps overrides on, unlike the wrappers, so a subclass's area runs here.
  return PyFloat_FromDouble(self->table->area(self, 0));
}
PyObject* call_poke(PyObject*, PyObject* shape) {
  if (vorn::check_argument_type(shape, &ShapeClass::type, "shape", false) < 0) return nullptr;
  auto* self = ShapeClass::cast(shape);
  // Each call pokes once, through the table with overrides honoured.
  self->table->poke(self, 1, 0);
  Py_RETURN_NONE;
}
PyObject* fail_here(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_RuntimeError, "probe failure");
  vorn::this_module().add_traceback("vorn_probes.provider.fail_here", 4242, 77);
  return nullptr;
}

// twice(3, 4) returns 14.
int twice(int a, int b) { return 2 * (a + b); }

PyMethodDef module_methods[] = {
    {"call_area", call_area, METH_O, nullptr},
    {"call_poke", call_poke, METH_O, nullptr},
    {"fail_here", fail_here, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "provider", nullptr, -1, module_methods};

// The empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_area, "area"),     vorn::identifier(&str_describe, "describe"),
    vorn::identifier(&str_poke, "poke"),     vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"), {},
};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.provider",
    .source_path = "vorn_probes\\provider.cpp",
    .definition = &definition,
    .strings = strings,
    .init_module_variables = [](Module&) {
      // counter holds None until body replaces it.
      counter = Py_NewRef(Py_None);
      return 0;
    },
    .export_variables = [](Module& m) {
      // Exports the variable's address, which is why the consumer reads it through a PyObject**.
      return m.export_address("counter", &counter, vorn::signatures::object_variable) < 0 ? m.fail(1) : 0;
    },
    .export_functions = [](Module& m) {
      return m.export_address("twice", reinterpret_cast<void*>(&twice), twice_signature) < 0 ? m.fail(1) : 0;
    },
    .init_classes = [](Module& m) {
      // The table and initialiser are set before ready.
      ShapeClass::table = &shape_table;
      ShapeClass::initialise = initialise;
      return vorn::ready<ShapeClass>(m, "vorn_probes.provider.Shape", "Shape", sizeof(ShapeObject), shape_methods,
                                     shape_properties, true) < 0
                 ? m.fail(__LINE__)
                 : 0;
    },
    .body = [](Module&) {
      // Py_SETREF releases the None. If PyLong_FromLong fails, counter becomes null and body
      // returns -1.
      Py_SETREF(counter, PyLong_FromLong(41));
      return counter ? 0 : -1;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_provider() { return module_state.load(); }
