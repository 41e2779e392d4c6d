// vorn_probes.binder: the runtime's binding, argument and version helpers, callable from Python so the
// tests can check every message exactly.
#include <string>
#include <vector>

#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;

// Hands the module name, class name and expected size to vorn::import_class and gives back its
// type pointer as the result; a null pointer returns null, which the interpreter treats as a
// raised error.
PyObject* import_class(PyObject*, PyObject* args) {
  const char *module, *name;
  Py_ssize_t size;
  if (!PyArg_ParseTuple(args, "ssn", &module, &name, &size)) return nullptr;
  return reinterpret_cast<PyObject*>(vorn::import_class(module, name, size));
}

// Gives the operation table's address as an int; a null table returns null rather than an int.
PyObject* fetch_table(PyObject*, PyObject* type) {
  if (!PyType_Check(type)) return PyErr_Format(PyExc_TypeError, "a class is required");
  void* table = vorn::fetch_operation_table(reinterpret_cast<PyTypeObject*>(type));
  return table ? PyLong_FromVoidPtr(table) : nullptr;
}

// One body for both importers: the method table instantiates it with vorn::import_function and
// with vorn::import_variable, and the address found comes back as an int.
template <int (*Import)(const char*, const char*, void**, const char*)>
PyObject* import_address(PyObject*, PyObject* args) {
  const char *module, *name, *signature;
  if (!PyArg_ParseTuple(args, "sss", &module, &name, &signature)) return nullptr;
  void* address = nullptr;
  if (Import(module, name, &address, signature) < 0) return nullptr;
  return PyLong_FromVoidPtr(address);
}

PyObject* check_version(PyObject*, PyObject* args) {
  int major, minor;
  if (!PyArg_ParseTuple(args, "ii", &major, &minor)) return nullptr;
  // The module name is fixed, so the version check's messages name this module with the major and
  // minor given.
  if (vorn::check_interpreter_version("vorn_probes.binder", major, minor) < 0) return nullptr;
  Py_RETURN_NONE;
}

// parse(function, names, args, kwargs, fast): the values parse_arguments assigns, as a tuple; `fast` hands
// the arguments over as a METH_FASTCALL method receives them.
PyObject* parse(PyObject*, PyObject* args) {
  const char* function;
  PyObject *names, *call_args, *call_kwargs;
  // Optional and read with 'p', so any truthy value selects the fast path.
  int fast = 0;
  if (!PyArg_ParseTuple(args, "sO!O!O|p", &function, &PyTuple_Type, &names, &PyTuple_Type, &call_args,
                        &call_kwargs, &fast)) {
    return nullptr;
  }
  const Py_ssize_t count = PyTuple_GET_SIZE(names);
  std::vector<PyObject*> interned(count), values(count);
  std::vector<Ref> holders;
  // Each name is interned so that it can be matched against interned keywords, and `holders` owns
  // the resulting reference until the call returns.
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* name = Py_NewRef(PyTuple_GET_ITEM(names, i));
    PyUnicode_InternInPlace(&name);
    holders.push_back(Ref::steal(name));
    interned[i] = name;
  }
  int parsed;
  if (fast) {
    // Lays the arguments out as a vectorcall receives them: positional values first, then keyword
    // values, with `kwnames` naming the trailing ones.
    std::vector<PyObject*> vector(&PyTuple_GET_ITEM(call_args, 0),
                                  &PyTuple_GET_ITEM(call_args, 0) + PyTuple_GET_SIZE(call_args));
    Ref kwnames;
    if (call_kwargs != Py_None) {
      Ref keys = Ref::steal(PyDict_Keys(call_kwargs));
      kwnames = Ref::steal(keys ? PyList_AsTuple(keys.get()) : nullptr);
      if (!kwnames) return nullptr;
      Py_ssize_t position = 0;
      PyObject *key, *value;
      while (PyDict_Next(call_kwargs, &position, &key, &value)) vector.push_back(value);
    }
    parsed = vorn::parse_arguments(function, vector.data(), PyTuple_GET_SIZE(call_args), kwnames.get(),
                                   interned.data(), count, values.data());
  } else {
    // None for keywords is passed on as null.
    parsed = vorn::parse_arguments(function, call_args, call_kwargs == Py_None ? nullptr : call_kwargs,
                                   interned.data(), count, values.data());
  }
  if (parsed < 0) return nullptr;
  PyObject* result = PyTuple_New(count);
  // If PyTuple_New fails, the loop does not run and the null result is returned with its error
  // set.
  for (Py_ssize_t i = 0; result && i < count; ++i) PyTuple_SET_ITEM(result, i, Py_NewRef(values[i]));
  return result;
}

PyObject* to_uint32(PyObject*, PyObject* args) {
  PyObject* value;
  const char* type_name;
  if (!PyArg_ParseTuple(args, "Os", &value, &type_name)) return nullptr;
  std::uint32_t out;
  // The type name is forwarded to vorn::to_uint32 unchanged, and the converted value comes back as
  // a Python int.
  return vorn::to_uint32(value, type_name, out) < 0 ? nullptr : PyLong_FromUnsignedLong(out);
}

PyObject* to_int32(PyObject*, PyObject* value) {
  std::int32_t out;
  return vorn::to_int32(value, out) < 0 ? nullptr : PyLong_FromLong(out);
}

PyObject* to_float(PyObject*, PyObject* value) {
  float out;
  // The value narrowed to a C float is widened again, so the test sees the float result.
  return vorn::to_float(value, out) < 0 ? nullptr : PyFloat_FromDouble(out);
}

PyObject* check_type(PyObject*, PyObject* args) {
  PyObject *value, *type;
  int none_allowed;
  if (!PyArg_ParseTuple(args, "OO!p", &value, &PyType_Type, &type, &none_allowed)) return nullptr;
  // Every message names the argument "arg"; `none_allowed` is the truthiness of the third
  // argument.
  if (vorn::check_argument_type(value, reinterpret_cast<PyTypeObject*>(type), "arg", none_allowed) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* check_str(PyObject*, PyObject* value) {
  if (vorn::check_str_or_none(value) < 0) return nullptr;
  Py_RETURN_NONE;
}

// Raises the given exception inside a never-raising operation named `name`, which reports it.
PyObject* report(PyObject*, PyObject* args) {
  PyObject* exception;
  const char* name;
  if (!PyArg_ParseTuple(args, "Os", &exception, &name)) return nullptr;
  // The instance's own class is used as the exception type, so `exception` must be an exception
  // instance rather than a class.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  vorn::report_unraisable(name);
  // An error that is still pending after reporting is raised here, so a test can tell whether
  // report_unraisable cleared it.
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"import_class", import_class, METH_VARARGS, nullptr},
    {"fetch_table", fetch_table, METH_O, nullptr},
    {"import_function", import_address<vorn::import_function>, METH_VARARGS, nullptr},
    {"import_variable", import_address<vorn::import_variable>, METH_VARARGS, nullptr},
    {"check_version", check_version, METH_VARARGS, nullptr},
    {"parse", parse, METH_VARARGS, nullptr},
    {"to_uint32", to_uint32, METH_VARARGS, nullptr},
    {"to_int32", to_int32, METH_O, nullptr},
    {"to_float", to_float, METH_O, nullptr},
    {"check_type", check_type, METH_VARARGS, nullptr},
    {"check_str", check_str, METH_O, nullptr},
    {"report", report, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// A size of -1 keeps all state in this file's globals instead of per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "binder", nullptr, -1, methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.binder",
    .source_path = "vorn_probes\\binder.cpp",
    .definition = &definition,
};
// The file's single module object; PyInit_binder loads through it.
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_binder() { return module_state.load(); }
