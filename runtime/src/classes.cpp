/*
 * Readies static native classes and adds them to a module, publishing an operation table as a
 * capsule in the class dictionary for fetch_operation_table to read. The other helpers serve
 * operations that Python subclasses may override: find_override finds an override, override_result
 * converts its result to the C type, and report_unraisable prints the error of an operation that
 * cannot raise. finds_method and assigns_through test whether ordinary attribute access would
 * reach a given descriptor, so a caller can use it directly, and refuse_reduce and refuse_setstate
 * refuse pickling.
 */
#include "vorn/runtime/classes.hpp"

#include <cstdio>

#include "vorn/runtime/names.hpp"

namespace vorn {

// Sets the reference count and metatype a static type needs before PyType_Ready. The table capsule
// goes in only after PyType_Ready has created tp_dict, and PyType_Modified drops cached lookups
// because that dictionary was changed directly.
int ready_class(Module& module, PyTypeObject& type, const ClassSpec& spec) {
  Py_SET_REFCNT(&type, 1);
  Py_SET_TYPE(&type, &PyType_Type);
  type.tp_name = spec.name;
  type.tp_basicsize = spec.basicsize;
  type.tp_doc = spec.doc;
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | (spec.tp_traverse ? Py_TPFLAGS_HAVE_GC : 0);
  type.tp_new = spec.tp_new;
  type.tp_dealloc = spec.tp_dealloc;
  type.tp_traverse = spec.tp_traverse;
  type.tp_clear = spec.tp_clear;
  type.tp_methods = spec.methods;
  type.tp_getset = spec.getset;
  type.tp_base = spec.base;
  // The host's own lookup: instances have no dictionary, so it searches the class only, and its message
  // names the class by its full dotted name. It also lets the host call methods without bound methods.
  type.tp_getattro = PyObject_GenericGetAttr;
  if (PyType_Ready(&type) < 0) return -1;
  if (spec.table) {
    Ref capsule = Ref::steal(PyCapsule_New(const_cast<void*>(spec.table), nullptr, nullptr));
    if (!capsule || PyDict_SetItemString(type.tp_dict, names::operation_table, capsule.get()) < 0) return -1;
    PyType_Modified(&type);
  }
  return PyModule_AddObjectRef(module.module(), spec.short_name, reinterpret_cast<PyObject*>(&type));
}

// Returns a new reference to the attribute when it is not the native method itself, which means a
// Python override was found. Null means either no override or a failed lookup; the caller tells
// the two apart with PyErr_Occurred.
PyObject* find_override(PyObject* self, PyObject* name, void* wrapper) {
  PyTypeObject* type = Py_TYPE(self);
  // Only Python subclasses give their instances a dictionary; native classes dispatch directly.
  if (type->tp_dictoffset == 0 && !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return nullptr;
  PyObject* found = PyObject_GetAttr(self, name);
  if (!found) return nullptr;
  if (PyCFunction_Check(found) &&
      reinterpret_cast<void*>(PyCFunction_GET_FUNCTION(found)) == wrapper) {
    Py_DECREF(found);
    return nullptr;
  }
  return found;
}

int override_result(PyObject* result, double& out) { return to_double(result, out); }
int override_result(PyObject* result, float& out) { return to_float(result, out); }
int override_result(PyObject* result, std::int32_t& out) { return to_int32(result, out); }
int override_result(PyObject* result, std::uint32_t& out) { return to_uint32(result, "unsigned int", out); }
int override_result(PyObject* result, bool& out) { return to_bool(result, out); }

void report_unraisable(const char* qualified_name) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  if (type && PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
    // The ordinary printer would end the process on SystemExit; an operation that never raises must not.
    PyErr_Display(type, value, traceback);
  } else {
    // The same triple is restored twice, once for printing and once for PyErr_WriteUnraisable, so
    // the first restore gets references of its own.
    Py_XINCREF(type);
    Py_XINCREF(value);
    Py_XINCREF(traceback);
    PyErr_Restore(type, value, traceback);
    PyErr_PrintEx(1);
  }
  // The qualified name becomes the context of the unraisable report; if it cannot be made, None is
  // used instead.
  PyObject* context = PyUnicode_FromString(qualified_name);
  if (!context) PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  PyErr_WriteUnraisable(context ? context : Py_None);
  Py_XDECREF(context);
}

namespace {
bool has_instance_dict(PyTypeObject* type) {
  return type->tp_dictoffset != 0 || PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT);
}
}  // namespace

PyObject* class_descriptor(PyTypeObject* type, const char* name) {
  PyObject* found = PyDict_GetItemString(type->tp_dict, name);
  if (!found) {
    PyErr_Format(PyExc_AttributeError, "type object '%.50s' has no attribute '%.400s'", type->tp_name, name);
  }
  return found;
}

// True only when generic lookup, with no instance dictionary to shadow it, would find exactly
// `descriptor`, so calling its function directly gives the same result.
bool finds_method(PyObject* object, PyObject* name, PyObject* descriptor) {
  PyTypeObject* type = Py_TYPE(object);
  return type->tp_getattro == PyObject_GenericGetAttr && !has_instance_dict(type) &&
         _PyType_Lookup(type, name) == descriptor;
}

// Generic setting gives a data descriptor found on the type precedence over any instance
// dictionary, so only the lookup is compared.
bool assigns_through(PyObject* object, PyObject* name, PyObject* descriptor) {
  PyTypeObject* type = Py_TYPE(object);
  return type->tp_setattro == PyObject_GenericSetAttr && _PyType_Lookup(type, name) == descriptor;
}

int set_through(PyObject* descriptor, PyObject* object, PyObject* value) {
  return Py_TYPE(descriptor)->tp_descr_set(descriptor, object, value);
}

namespace {
PyObject* refuse_pickling(PyTypeObject* defining_class, const char* hook) {
  PyErr_SetString(PyExc_TypeError, "no default __reduce__ due to non-trivial __cinit__");
  char name[300];
  std::snprintf(name, sizeof name, "%s.%s", defining_class->tp_name, hook);
  // Module-level line: the hook is shared by every class, not written in the module's own source.
  this_module().add_traceback(name, __LINE__, 1);
  return nullptr;
}
}  // namespace

PyObject* refuse_reduce(PyObject*, PyTypeObject* defining_class, PyObject* const*, Py_ssize_t, PyObject*) {
  return refuse_pickling(defining_class, "__reduce__");
}

PyObject* refuse_setstate(PyObject*, PyTypeObject* defining_class, PyObject* const*, Py_ssize_t, PyObject*) {
  return refuse_pickling(defining_class, "__setstate__");
}

}  // namespace vorn
