// Extension classes: instance lifecycle (allocation, cycle collection, destruction), readiness and table
// publication, typed-operation override dispatch, never-raising operations and pickling refusal.
//
// An instance struct starts with PyObject_HEAD and the pointer to its class's operation table; a
// subclass struct derives from its base struct and adds its own members. Its importers include the header
// that declares it, so sizeof(struct) is the size they check.
#pragma once
#include <Python.h>

#include <memory>
#include <utility>

#include "vorn/runtime/args.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn {

// ---------------------------------------------------------------------------------------------- lifecycle

// Runtime glue of one class. `Members` are the class's own object members (not its base's), in
// declaration order; they start as None, are visited and cleared by the cycle collector and released on
// destruction. A base class (native, possibly from another module) handles its own members.
template <class T, auto... Members>
struct ExtensionClass {
  static inline PyTypeObject type{};
  static inline PyTypeObject* base = nullptr;   // the base class, once ready
  static inline const void* table = nullptr;    // this class's operation table
  // The initialiser, given the constructor's arguments; -1 with an exception pending on failure.
  static inline int (*initialise)(T*, PyObject* args, PyObject* kwargs) = nullptr;
  // Native aggregates of this class (growable arrays and the like), built empty and destroyed.
  static inline void (*construct_native)(T*) = nullptr;
  static inline void (*destroy_native)(T*) = nullptr;

  static T* cast(PyObject* object) { return reinterpret_cast<T*>(object); }

  static PyObject* tp_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
    PyObject* object = base ? base->tp_new(subtype, args, kwargs) : subtype->tp_alloc(subtype, 0);
    if (!object) return nullptr;
    T* self = cast(object);
    if constexpr (requires { self->table; }) self->table = static_cast<decltype(self->table)>(table);
    ((self->*Members = Py_NewRef(Py_None)), ...);
    if (construct_native) construct_native(self);
    if (initialise && initialise(self, args, kwargs) < 0) {
      Py_DECREF(object);
      return nullptr;
    }
    return object;
  }

  static void tp_dealloc(PyObject* object) {
    if (PyType_IS_GC(Py_TYPE(object))) PyObject_GC_UnTrack(object);
    T* self = cast(object);
    (release_one(self->*Members), ...);
    if (destroy_native) destroy_native(self);
    if (base) {
      base->tp_dealloc(object);
    } else {
      Py_TYPE(object)->tp_free(object);
    }
  }

  static int tp_traverse(PyObject* object, visitproc visit, void* arg) {
    [[maybe_unused]] T* self = cast(object);
    int result = 0;
    ((result = result ? result : (self->*Members ? visit(self->*Members, arg) : 0)), ...);
    if (result) return result;
    return base && base->tp_traverse ? base->tp_traverse(object, visit, arg) : 0;
  }

  static int tp_clear(PyObject* object) {
    [[maybe_unused]] T* self = cast(object);
    (clear_one(self->*Members), ...);
    return base && base->tp_clear ? base->tp_clear(object) : 0;
  }

 private:
  // Empties the member before releasing its value.
  static void release_one(PyObject*& member) {
    PyObject* old = std::exchange(member, nullptr);
    Py_XDECREF(old);
  }
  // Sets the member to None before releasing the old value, so code run by the release sees None.
  static void clear_one(PyObject*& member) {
    PyObject* old = std::exchange(member, Py_NewRef(Py_None));
    Py_XDECREF(old);
  }
};

// Everything readiness needs to know about one class.
struct ClassSpec {
  const char* name;          // full dotted name, "vorn.opengl.glsl.program.Program"
  const char* short_name;    // module attribute name, "Program"
  Py_ssize_t basicsize;
  const char* doc;
  PyMethodDef* methods;
  PyGetSetDef* getset;
  newfunc tp_new;
  destructor tp_dealloc;
  traverseproc tp_traverse;  // null for classes without object members
  inquiry tp_clear;
  PyTypeObject* base;        // null, or the base class
  const void* table;         // null for classes without typed operations
};

// Makes the class ready, publishes its operation table in its dictionary and sets it as a module
// attribute. -1 with an exception pending on failure.
int ready_class(Module& module, PyTypeObject& type, const ClassSpec& spec);

template <class Glue>
int ready(Module& module, const char* name, const char* short_name, Py_ssize_t basicsize, PyMethodDef* methods,
          PyGetSetDef* getset, bool collectable, PyTypeObject* base = nullptr, const char* doc = nullptr) {
  Glue::base = base;
  return ready_class(module, Glue::type,
                     ClassSpec{name, short_name, basicsize, doc, methods, getset, Glue::tp_new, Glue::tp_dealloc,
                               collectable ? Glue::tp_traverse : nullptr, collectable ? Glue::tp_clear : nullptr,
                               base, Glue::table});
}

// ------------------------------------------------------------------------------------- typed operations

// Looks for a redefinition of operation `name` in a Python subclass of the instance's class. Returns a
// new reference to it, or null: with an exception pending when the lookup failed, without one when the
// class's own operation (whose wrapper is `wrapper`) is in effect.
PyObject* find_override(PyObject* self, PyObject* name, void* wrapper);

inline PyObject* to_python(PyObject* value) { return Py_NewRef(value); }
inline PyObject* to_python(bool value) { return PyBool_FromLong(value); }
inline PyObject* to_python(int value) { return PyLong_FromLong(value); }
inline PyObject* to_python(unsigned value) { return PyLong_FromUnsignedLong(value); }
inline PyObject* to_python(long long value) { return PyLong_FromLongLong(value); }
inline PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
inline PyObject* to_python(float value) { return PyFloat_FromDouble(value); }

// Calls an override with the operation's arguments converted to Python objects.
template <class... A>
PyObject* call_override(PyObject* callable, const A&... arguments) {
  Ref converted[sizeof...(A) + 1];
  PyObject* raw[sizeof...(A) + 1] = {};
  std::size_t n = 0;
  bool ok = true;
  ((ok = ok && (converted[n] = Ref::steal(to_python(arguments)), raw[n] = converted[n].get(), ++n, raw[n - 1])),
   ...);
  if (!ok) return nullptr;
  return PyObject_Vectorcall(callable, raw, n, nullptr);
}

// Converts an override's result to the operation's declared plain type.
int override_result(PyObject* result, double& out);
int override_result(PyObject* result, float& out);
int override_result(PyObject* result, std::int32_t& out);
int override_result(PyObject* result, std::uint32_t& out);
int override_result(PyObject* result, bool& out);

// The declared result of an operation that returns nothing.
struct Nothing {};
inline int override_result(PyObject*, Nothing&) { return 0; }

// Prints the pending exception with its traceback, then reports it as unraisable under `qualified_name`,
// and clears it. Used by operations that never raise to their caller.
void report_unraisable(const char* qualified_name);

// Whether a typed operation's own body must run, or a Python override already gave the result.
enum class Dispatch { body, handled };

// Override dispatch for an operation with a plain result (nothing, bool, int, float), which never raises:
// an error in the lookup, the override or its result is reported as unraisable and the result is neutral.
template <class R, class... A>
Dispatch dispatch_plain(PyObject* self, PyObject* name, void* wrapper, const char* qualified_name, R& result,
                        const A&... arguments) {
  Ref callable = Ref::steal(find_override(self, name, wrapper));
  if (!callable && !PyErr_Occurred()) return Dispatch::body;
  Ref returned;
  if (callable) returned = Ref::steal(call_override(callable.get(), arguments...));
  if (!returned || override_result(returned.get(), result) < 0) {
    report_unraisable(qualified_name);
    result = R{};
  }
  return Dispatch::handled;
}

// Override dispatch for an operation with an object result: `result` is the override's result, or null
// with an exception pending (the caller adds its traceback entry).
template <class... A>
Dispatch dispatch_object(PyObject* self, PyObject* name, void* wrapper, PyObject*& result,
                         const A&... arguments) {
  Ref callable = Ref::steal(find_override(self, name, wrapper));
  if (!callable && !PyErr_Occurred()) return Dispatch::body;
  result = callable ? call_override(callable.get(), arguments...) : nullptr;
  return Dispatch::handled;
}

// ------------------------------------------------------------------------------------------ fast paths

// Native callers that would look a name up on an object and call or assign what they find may call the
// native function behind it directly when the lookup can only find that function; these tell when. Each
// `descriptor` is the one the defining class holds under `name` (see class_descriptor), and each test
// costs one cached lookup in the object's class.

// The descriptor `name` of `type` as defined there (borrowed; it lives as long as the class), or null with
// an exception pending.
PyObject* class_descriptor(PyTypeObject* type, const char* name);

// True when `object.name` is the method `descriptor` bound to `object`: the class looks attributes up the
// ordinary way, finds `descriptor` for `name`, and the object has no instance dictionary in front of it.
bool finds_method(PyObject* object, PyObject* name, PyObject* descriptor);

// True when `object.name = value` runs the setter of the data descriptor `descriptor`: the class assigns
// attributes the ordinary way and finds `descriptor` for `name` (which no instance dictionary can hide).
bool assigns_through(PyObject* object, PyObject* name, PyObject* descriptor);

// Assigns through a data descriptor as the ordinary assignment does once it found it: 0, or -1 with an
// exception pending.
int set_through(PyObject* descriptor, PyObject* object, PyObject* value);

// ------------------------------------------------------------------------------------------- attributes

// __reduce__ and __setstate__ that refuse pickling; append VORN_PICKLE_REFUSAL to a method table.
PyObject* refuse_reduce(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames);
PyObject* refuse_setstate(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames);

#define VORN_PICKLE_REFUSAL                                                                                   \
  {"__reduce__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(::vorn::refuse_reduce)),          \
   METH_METHOD | METH_FASTCALL | METH_KEYWORDS, nullptr},                                                     \
  {                                                                                                           \
    "__setstate__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(::vorn::refuse_setstate)),     \
        METH_METHOD | METH_FASTCALL | METH_KEYWORDS, nullptr                                                  \
  }

// Casts any method implementation to the PyCFunction slot type of PyMethodDef.
template <class F>
PyCFunction method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace vorn
