// Classes whose instances are values (vectors, matrices, quaternions, rectangles): operations that build
// a new instance from the receiver's value, and construction, repr and equality over scalar components.
#pragma once
#include "tensik/typed_class.hpp"
#include "vorn/runtime/memory.hpp"

namespace tensik {

namespace detail {

template <class T>
PyObject* build_repr(PyObject* self, std::span<const T> values) {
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

}  // namespace detail

// "Vector3(1.0, 2.0, 3.0)", with the instance's own class name.
template <class T>
PyObject* repr_of(PyObject* self, std::span<const T> values) {
  PyObject* repr = nullptr;
  vorn::allocate_or_raise([&] { repr = detail::build_repr(self, values); });
  return repr;
}

// == and != by components (NaN never equal); other comparisons are not supported.
template <class T>
PyObject* compare_values(std::span<const T> a, std::span<const T> b, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = a.size() == b.size();
  for (std::size_t i = 0; equal && i < a.size(); ++i) equal = a[i] == b[i];
  return PyBool_FromLong(equal == (op == Py_EQ));
}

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
