// What every class of tensik shares: typed-operation dispatch with overrides, host-method wrappers and
// instances made without running the constructor. Used by tensik's own modules only.
#pragma once
#include <Python.h>
#include <structmember.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "vorn/runtime/classes.hpp"

namespace tensik {

// Keeps a text for the life of the process: method docs and qualified names point into it.
inline const char* keep_text(std::string text) {
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text)).c_str();
}

inline int to_scalar(PyObject* object, double& out) { return vorn::to_double(object, out); }
inline int to_scalar(PyObject* object, float& out) { return vorn::to_float(object, out); }
inline int to_scalar(PyObject* object, std::int32_t& out) { return vorn::to_int32(object, out); }

// Name of a scalar type in method docs, and its member type code.
template <class T>
constexpr const char* scalar_name = std::is_same_v<T, double> ? "double" : std::is_same_v<T, float> ? "float" : "int";
template <class T>
constexpr int member_code = std::is_same_v<T, double> ? T_DOUBLE : std::is_same_v<T, float> ? T_FLOAT : T_INT;

// A double as the scalar type T: rounded to the nearest float (out of range gives +-inf).
template <class T>
T narrow(double value) {
  if constexpr (std::is_same_v<T, float>) {
    return vorn::narrow_to_float(value);
  } else {
    return value;
  }
}

// Byte offset of a member, for member descriptors.
template <class Object, class T>
Py_ssize_t offset_of(T Object::*member) {
  static const Object probe{};
  return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
}

// An instance of exactly `type`, with its table set and every byte else zero; the constructor does not run.
template <class Object, class Table>
Object* allocate_instance(PyTypeObject* type, const Table* table) {
  PyObject* object = type->tp_alloc(type, 0);
  if (!object) return nullptr;
  auto* self = reinterpret_cast<Object*>(object);
  if constexpr (requires { self->table; }) self->table = table;
  return self;
}

template <class Object, class Table>
Object* allocate_instance(const vorn::ImportedClass<Table>& imported) {
  return allocate_instance<Object>(imported.type, imported.table);
}

template <class F>
struct operation_argument;
template <class R, class S, class A, class... Rest>
struct operation_argument<R (*)(S*, A, Rest...)> {
  using type = A;
};

// Traceback entries are cached by line, so every class takes its own block of lines: an entry of
// operation n reads as line base + n, of the constructor as base + 99. The blocks lie past any source line.
inline int next_line_block() {
  static int next = 100000;
  return next += 100;
}

// One class: its type (through the runtime's glue), its typed operations' names and host methods.
// Operations are numbered by their slot in the class's table.
template <class Object, auto... Members>
struct TypedClass {
  using ObjectType = Object;
  using Glue = vorn::ExtensionClass<Object, Members...>;
  static constexpr int capacity = 16;

  static inline const char* dotted_name = nullptr;      // "tensik.vector.Vector3"
  static inline const char* short_name = nullptr;       // "Vector3"
  static inline const char* class_doc = nullptr;
  static inline const char* constructor_name = nullptr; // "tensik.vector.Vector3.__cinit__"
  static inline int line_base = 0;
  static inline PyObject* names[capacity];              // interned operation names, looked up for overrides
  static inline void* wrappers[capacity];               // the host method of each operation
  static inline const char* qualified[capacity];        // "tensik.vector.Vector3.add"
  static inline const char* argument_names[capacity];   // the one object argument of an operation
  static inline std::vector<PyMethodDef> methods;

  static Object* cast(PyObject* object) { return reinterpret_cast<Object*>(object); }
  static PyObject* as_object(Object* object) { return reinterpret_cast<PyObject*>(object); }
  static PyTypeObject* type() { return &Glue::type; }
  static bool is_instance(PyObject* object) { return PyObject_TypeCheck(object, &Glue::type); }

  // `doc` is the class's documentation: its constructor's signature, then what it is and its arguments.
  static void begin(const char* name, const char* doc) {
    dotted_name = name;
    class_doc = doc;
    const char* dot = std::strrchr(name, '.');
    short_name = dot ? dot + 1 : name;
    constructor_name = keep_text(std::string(name) + ".__cinit__");
    line_base = next_line_block();
  }
  // Names a host method that is no typed operation, so that trace(slot) can report it.
  static void name_method(int slot, const char* method_name) {
    qualified[slot] = keep_text(std::string(dotted_name) + "." + method_name);
  }

  // Registers operation `slot` and its host method; `parameters` and `result` complete the doc, as in
  // "Vector3.dot(self" + ", Vector3 other" + ")" + " -> double".
  static void operation(int slot, PyObject* name, PyCFunction wrapper, int flags, const std::string& parameters,
                        const char* result = "", const char* argument = nullptr) {
    const char* text = PyUnicode_AsUTF8(name);
    names[slot] = name;
    wrappers[slot] = reinterpret_cast<void*>(wrapper);
    qualified[slot] = keep_text(std::string(dotted_name) + "." + text);
    argument_names[slot] = argument;
    const std::string doc = std::string(short_name) + "." + text + "(self" + parameters + ")" + result;
    method({text, wrapper, flags, keep_text(doc)});
  }
  static void method(PyMethodDef definition) { methods.push_back(definition); }

  // Finishes the method table, makes the class ready and sets it as a module attribute.
  static int ready(vorn::Module& module, const void* table, PyMemberDef* members, PyGetSetDef* getset,
                   bool collectable = false) {
    PyMethodDef refusal[] = {VORN_PICKLE_REFUSAL};
    methods.insert(methods.end(), std::begin(refusal), std::end(refusal));
    methods.push_back({nullptr, nullptr, 0, nullptr});
    Glue::table = table;
    Glue::type.tp_members = members;
    return vorn::ready<Glue>(module, dotted_name, short_name, sizeof(Object), methods.data(), getset, collectable,
                             nullptr, class_doc);
  }

  static Object* allocate() {
    if constexpr (requires(Object* self) { self->table; }) {
      return allocate_instance<Object>(&Glue::type, static_cast<decltype(std::declval<Object>().table)>(Glue::table));
    } else {
      return allocate_instance<Object>(&Glue::type, Glue::table);
    }
  }

  // A traceback entry for a failure of operation `slot` (or of the constructor for -1).
  static void trace(int slot) {
    vorn::this_module().add_traceback(slot < 0 ? constructor_name : qualified[slot], 0,
                                      line_base + (slot < 0 ? 99 : slot));
  }
  static PyObject* failed(int slot) {
    trace(slot);
    return nullptr;
  }
  // An error inside an operation that never raises: printed and reported as unraisable.
  static void report(int slot) {
    trace(slot);
    vorn::report_unraisable(qualified[slot]);
  }

  // An object-result operation: a Python override when one is in effect, else `body`.
  template <class Body, class... A>
  static PyObject* object_operation(int slot, Object* self, int skip_override, Body&& body, const A&... arguments) {
    PyObject* result = nullptr;
    if (skip_override || vorn::dispatch_object(as_object(self), names[slot], wrappers[slot], result, arguments...) ==
                             vorn::Dispatch::body) {
      result = body();
    }
    if (!result) trace(slot);
    return result;
  }

  // A plain-result operation, which never raises: `body` reports its own errors with report().
  template <class R, class Body, class... A>
  static R plain_operation(int slot, Object* self, int skip_override, Body&& body, const A&... arguments) {
    R result{};
    if (!skip_override && vorn::dispatch_plain(as_object(self), names[slot], wrappers[slot], qualified[slot], result,
                                               arguments...) == vorn::Dispatch::handled) {
      return result;
    }
    return body();
  }

  // A native caller's object argument as the override receives it (null stands for None).
  static PyObject* argument(void* object) { return object ? static_cast<PyObject*>(object) : Py_None; }
  // Whether an object argument of operation `slot` is an instance of `expected`; raises otherwise.
  static bool accepts(int slot, void* object, PyTypeObject* expected) {
    return vorn::check_argument_type(argument(object), expected, argument_names[slot], false) == 0;
  }

  // Host-method results.
  static PyObject* finish(int slot, PyObject* result) {
    if (!result) trace(slot);
    return result;
  }
  static PyObject* finish(int, double result) { return PyFloat_FromDouble(result); }
  static PyObject* finish(int, float result) { return PyFloat_FromDouble(result); }
  static PyObject* finish(int, bool result) { return PyBool_FromLong(result); }

  // Host-method wrappers: they call the class's own operation with overrides skipped.
  template <int slot, auto operation>
  static PyObject* call_without_argument(PyObject* self, PyObject*) {
    return finish(slot, operation(cast(self), 1));
  }
  template <int slot, auto operation, PyTypeObject* (*expected)()>
  static PyObject* call_with_object(PyObject* self, PyObject* object) {
    if (vorn::check_argument_type(object, expected(), argument_names[slot], false) < 0) return failed(slot);
    using Argument = typename operation_argument<decltype(operation)>::type;
    return finish(slot, operation(cast(self), reinterpret_cast<Argument>(object), 1));
  }
  template <int slot, auto operation>
  static PyObject* call_with_scalar(PyObject* self, PyObject* object) {
    typename operation_argument<decltype(operation)>::type scalar;
    if (to_scalar(object, scalar) < 0) return failed(slot);
    return finish(slot, operation(cast(self), scalar, 1));
  }
};

}  // namespace tensik
