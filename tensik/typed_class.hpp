// What every class of tensik shares: typed-operation dispatch with overrides, host-method wrappers,
// instances made without running the constructor, and repr and equality over plain components.
// Used by tensik's own modules only.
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

// "Vector3(1.0, 2.0, 3.0)", with the instance's own class name.
template <class T>
PyObject* repr_of(PyObject* self, std::span<const T> values) {
  std::string text = _PyType_Name(Py_TYPE(self));
  text += '(';
  for (std::size_t i = 0; i < values.size(); ++i) {
    vorn::Ref value = vorn::Ref::steal(vorn::to_python(values[i]));
    vorn::Ref shown = vorn::Ref::steal(value ? PyObject_Repr(value.get()) : nullptr);
    const char* utf8 = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    if (!utf8) return nullptr;
    text += i ? ", " : "";
    text += utf8;
  }
  text += ')';
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// == and != by components (NaN never equal); other comparisons are not supported.
template <class T>
PyObject* compare_values(std::span<const T> a, std::span<const T> b, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = a.size() == b.size();
  for (std::size_t i = 0; equal && i < a.size(); ++i) equal = a[i] == b[i];
  return PyBool_FromLong(equal == (op == Py_EQ));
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

  static void begin(const char* name) {
    dotted_name = name;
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
    return vorn::ready<Glue>(module, dotted_name, short_name, sizeof(Object), methods.data(), getset, collectable);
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

// The components of an instance, read through member pointers, as an array of their type.
template <class T, std::size_t N, class Object>
std::array<T, N> components_of(const Object* self, const std::array<T Object::*, N>& members) {
  std::array<T, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = self->*members[i];
  return values;
}

// Read-only member descriptors for the named components.
template <class T, std::size_t N, class Object>
std::vector<PyMemberDef> component_members(const std::array<T Object::*, N>& members,
                                           const std::array<const char*, N>& names) {
  std::vector<PyMemberDef> defs;
  for (std::size_t i = 0; i < N; ++i) {
    defs.push_back({names[i], member_code<T>, offset_of(members[i]), READONLY, nullptr});
  }
  defs.push_back({nullptr, 0, 0, 0, nullptr});
  return defs;
}

// Object-result operations of a class whose instances are values: Derived::load gives an instance's
// value, Derived::make a new instance of a value (or null with an exception pending).
template <class Derived, class Class>
struct ValueOperations {
  using Object = typename Class::ObjectType;

  // f(value) gives the result object.
  template <int slot, class F>
  static PyObject* change(Object* self, int skip_override, F f) {
    return Class::object_operation(slot, self, skip_override, [&] { return f(Derived::load(self)); });
  }
  // f(value, other value) gives the result's value; `other` must be an instance of the class.
  template <int slot, class F>
  static PyObject* combine(Object* self, Object* other, int skip_override, F f) {
    return Class::object_operation(
        slot, self, skip_override,
        [&]() -> PyObject* {
          if (!Class::accepts(slot, other, Class::type())) return nullptr;
          return Derived::make(f(Derived::load(self), Derived::load(other)));
        },
        Class::argument(other));
  }
};

// Sets the slot that converts to the other precision (to_float or to_double, whichever the table has)
// and gives the interned name of its host method.
template <class Table, class F>
PyObject* set_conversion(Table& table, F convert, PyObject* to_float, PyObject* to_double) {
  if constexpr (requires { table.to_float; }) {
    table.to_float = convert;
    return to_float;
  } else {
    table.to_double = convert;
    return to_double;
  }
}

// Reads the constructor's required parameters, all of scalar type T; -1 with an exception pending.
template <class T, std::size_t N>
int parse_scalars(PyObject* args, PyObject* kwargs, const std::array<PyObject*, N>& names, std::array<T, N>& out) {
  PyObject* values[N];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names.data(), N, values) < 0) return -1;
  for (std::size_t i = 0; i < N; ++i) {
    if (to_scalar(values[i], out[i]) < 0) return -1;
  }
  return 0;
}

// Construction, repr and equality of a class whose instance is a fixed list of scalar components,
// K::members; the constructor's keywords are also the components' attribute names.
template <class Class, class K>
struct ComponentProtocols {
  using Object = typename Class::ObjectType;
  using Real = typename K::Real;
  static constexpr std::size_t N = K::members.size();

  static inline std::array<PyObject*, N> keywords{};
  static inline std::vector<PyMemberDef> member_defs;

  static int initialise(Object* self, PyObject* args, PyObject* kwargs) {
    std::array<Real, N> values;
    if (parse_scalars(args, kwargs, keywords, values) < 0) {
      Class::trace(-1);
      return -1;
    }
    for (std::size_t i = 0; i < N; ++i) self->*K::members[i] = values[i];
    return 0;
  }
  static PyObject* repr(PyObject* self) {
    const auto values = components_of(Class::cast(self), K::members);
    return repr_of<Real>(self, values);
  }
  static PyObject* compare(PyObject* self, PyObject* other, int op) {
    if (!Class::is_instance(other)) Py_RETURN_NOTIMPLEMENTED;
    const auto a = components_of(Class::cast(self), K::members);
    const auto b = components_of(Class::cast(other), K::members);
    return compare_values<Real>(a, b, op);
  }

  // Installs the constructor, repr and equality; gives the read-only member descriptors.
  static PyMemberDef* install(const std::array<PyObject*, N>& names) {
    keywords = names;
    std::array<const char*, N> texts;
    for (std::size_t i = 0; i < N; ++i) texts[i] = PyUnicode_AsUTF8(names[i]);
    member_defs = component_members(K::members, texts);
    Class::Glue::initialise = initialise;
    Class::Glue::type.tp_repr = repr;
    Class::Glue::type.tp_richcompare = compare;
    return member_defs.data();
  }
};

}  // namespace tensik
