// Dictionary forms of the plain records (float2, float3, float4, double_single3): the field names are
// the keys, in field order. Header-only, for every module that shows or restores records.
#pragma once
#include <Python.h>

#include <iterator>

#include "tensik/double_single.hpp"
#include "tensik/vector.hpp"
#include "vorn/runtime/args.hpp"
#include "vorn/runtime/ref.hpp"

namespace tensik::records {

// 0 when `item` offers item access (mappings, and lists, tuples, str too), else TypeError
// "Expected a mapping, got <type>".
inline int check_mapping(PyObject* item) {
  if (PyMapping_Check(item)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "a mapping", Py_TYPE(item)->tp_name);
  return -1;
}

// Turns a pending KeyError into ValueError "No value specified for struct attribute '<key>'", raised while
// the KeyError is handled (it becomes the ValueError's context); any other pending error stays.
inline void report_missing_field(const char* key) {
  if (!PyErr_ExceptionMatches(PyExc_KeyError)) return;
  PyObject *type, *key_error, *traceback;
  PyErr_Fetch(&type, &key_error, &traceback);
  PyErr_NormalizeException(&type, &key_error, &traceback);
  if (traceback) PyException_SetTraceback(key_error, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr_Format(PyExc_ValueError, "No value specified for struct attribute '%s'", key);
  PyObject *value_type, *value_error, *value_traceback;
  PyErr_Fetch(&value_type, &value_error, &value_traceback);
  PyErr_NormalizeException(&value_type, &value_error, &value_traceback);
  if (value_error && key_error) {
    PyException_SetContext(value_error, key_error);  // steals key_error
  } else {
    Py_XDECREF(key_error);
  }
  PyErr_Restore(value_type, value_error, value_traceback);
}

// The names as interned str objects, made on first use and kept (one set per module that includes this
// header). Null with an exception pending when they cannot be made.
template <const auto& Names>
PyObject* const* interned_keys() {
  static PyObject* objects[std::size(Names)] = {};
  for (std::size_t i = 0; i < std::size(Names); ++i) {
    if (!objects[i] && !(objects[i] = PyUnicode_InternFromString(Names[i]))) return nullptr;
  }
  return objects;
}

namespace detail {

template <class Record>
struct Fields;
template <>
struct Fields<float2> {
  static constexpr const char* names[] = {"x", "y"};
  static constexpr float float2::*members[] = {&float2::x, &float2::y};
};
template <>
struct Fields<float3> {
  static constexpr const char* names[] = {"x", "y", "z"};
  static constexpr float float3::*members[] = {&float3::x, &float3::y, &float3::z};
};
template <>
struct Fields<float4> {
  static constexpr const char* names[] = {"x", "y", "z", "w"};
  static constexpr float float4::*members[] = {&float4::x, &float4::y, &float4::z, &float4::w};
};

inline constexpr const char* double_single_names[] = {"hi", "lo"};

// A new dictionary with `count` keys; the values are stolen (null values make the whole call fail).
inline PyObject* dictionary(PyObject* const* keys, PyObject* const* values, std::size_t count) {
  vorn::Ref owned[4];
  for (std::size_t i = 0; i < count; ++i) owned[i] = vorn::Ref::steal(values[i]);
  vorn::Ref result = vorn::Ref::steal(keys ? PyDict_New() : nullptr);
  for (std::size_t i = 0; result && i < count; ++i) {
    if (!owned[i] || PyDict_SetItem(result.get(), keys[i], owned[i].get()) < 0) result.reset();
  }
  return result.release();
}

// item[key], a missing key reported as ValueError naming the field. New reference or null.
inline PyObject* field(PyObject* item, PyObject* key, const char* name) {
  PyObject* value = PyObject_GetItem(item, key);
  if (!value) report_missing_field(name);
  return value;
}

}  // namespace detail

// {"x": ..., "y": ...}: the 32-bit values widened to host floats.
template <class Record>
PyObject* to_dict(const Record& record) {
  using F = detail::Fields<Record>;
  constexpr std::size_t count = std::size(F::names);
  PyObject* values[count];
  for (std::size_t i = 0; i < count; ++i) values[i] = PyFloat_FromDouble(record.*F::members[i]);
  return detail::dictionary(interned_keys<F::names>(), values, count);
}

// {"hi": {...}, "lo": {...}}
inline PyObject* to_dict(const double_single3& record) {
  PyObject* values[] = {to_dict(record.hi), to_dict(record.lo)};
  return detail::dictionary(interned_keys<detail::double_single_names>(), values, 2);
}

// A record from any mapping with its field names as keys (other keys ignored), each value rounded to the
// nearest 32-bit float. Nothing is written unless every field converts; -1 with an exception pending.
template <class Record>
int from_mapping(PyObject* item, Record& out) {
  using F = detail::Fields<Record>;
  PyObject* const* keys = interned_keys<F::names>();
  if (!keys || check_mapping(item) < 0) return -1;
  Record converted{};
  for (std::size_t i = 0; i < std::size(F::names); ++i) {
    vorn::Ref value = vorn::Ref::steal(detail::field(item, keys[i], F::names[i]));
    if (!value || vorn::to_float(value.get(), converted.*F::members[i]) < 0) return -1;
  }
  out = converted;
  return 0;
}

inline int from_mapping(PyObject* item, double_single3& out) {
  PyObject* const* keys = interned_keys<detail::double_single_names>();
  if (!keys || check_mapping(item) < 0) return -1;
  double_single3 converted{};
  vorn::Ref hi = vorn::Ref::steal(detail::field(item, keys[0], "hi"));
  if (!hi || from_mapping(hi.get(), converted.hi) < 0) return -1;
  vorn::Ref lo = vorn::Ref::steal(detail::field(item, keys[1], "lo"));
  if (!lo || from_mapping(lo.get(), converted.lo) < 0) return -1;
  out = converted;
  return 0;
}

}  // namespace tensik::records
