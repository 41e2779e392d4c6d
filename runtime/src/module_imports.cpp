// Module-level names and imports of a module's own body, as a module written in Python would do them.
#include <string>

#include "vorn/runtime/module.hpp"

namespace vorn {

// Looks the name up in the module dict and then in the builtins dict, as Python's global lookup
// does. A lookup error propagates as it is; only a plain miss becomes NameError. It returns a new
// reference.
PyObject* module_global(Module& m, PyObject* name) {
  PyObject* value = PyDict_GetItemWithError(m.dict(), name);
  if (!value && !PyErr_Occurred()) value = PyDict_GetItemWithError(PyModule_GetDict(m.builtins()), name);
  if (value) return Py_NewRef(value);
  if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  return nullptr;
}

// Tries the name relative to the module's package first: from "tensik.double_single", "vector"
// tries "tensik.vector" and then "vector". Only an ImportError falls through to the absolute try.
// For a dotless module name, rfind gives npos and the whole name is kept as the package.
PyObject* import_module(Module& m, const char* name, PyObject* fromlist) {
  auto import = [fromlist](const std::string& dotted) {
    return fromlist ? PyImport_ImportModuleLevel(dotted.c_str(), nullptr, nullptr, fromlist, 0)
                    : PyImport_ImportModule(dotted.c_str());
  };
  const std::string own = m.dotted_name();
  const std::string package = own.substr(0, own.rfind('.'));
  PyObject* module = import(package + "." + name);
  if (module || !PyErr_ExceptionMatches(PyExc_ImportError)) return module;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  module = import(name);
  if (module) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return module;
  }
  // Keep the relative attempt's error as the context of the absolute one.
  PyObject *type2, *value2, *traceback2;
  PyErr_Fetch(&type2, &value2, &traceback2);
  PyErr_NormalizeException(&type2, &value2, &traceback2);
  if (value2 && value) {
    if (traceback) PyException_SetTraceback(value, traceback);
    // The relative error gets its traceback and becomes the context of the absolute error, so both
    // show.
    PyException_SetContext(value2, Py_NewRef(value));
  }
  PyErr_Restore(type2, value2, traceback2);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return nullptr;
}

// Acts like "from module_name import name" into the module dict. A missing attribute becomes an
// ImportError.
int import_from(Module& m, const char* module_name, PyObject* name) {
  Ref fromlist = Ref::steal(PyTuple_Pack(1, name));
  Ref module = Ref::steal(fromlist ? import_module(m, module_name, fromlist.get()) : nullptr);
  if (!module) return -1;
  Ref value = Ref::steal(PyObject_GetAttr(module.get(), name));
  if (!value) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
    return -1;
  }
  return PyDict_SetItem(m.dict(), name, value.get());
}

}  // namespace vorn
