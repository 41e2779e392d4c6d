/*
 * Converts Python values into GL uniform data. Floats and ints go straight to the shared
 * converters, and vectors are read from x/y/z/w attributes when `x` exists, otherwise from a
 * sequence. A 4×4 matrix comes from a `values` attribute or from 16 numbers. Every reader returns
 * 0, or -1 with a Python exception set.
 */
#include "vorn/opengl/glsl/uniform_values.hpp"

#include "vorn/runtime/args.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl::glsl {

namespace {

// Exactly `count` numbers from a sequence; `expected` names the accepted forms in the TypeError.
int read_numbers(PyObject* value, int count, GLfloat* out, const char* expected) {
  // Strings and bytes pass PySequence_Check, so they are refused explicitly rather than being read
  // character by character.
  if (!PySequence_Check(value) || PyUnicode_Check(value) || PyBytes_Check(value)) {
    PyErr_Format(PyExc_TypeError, "Expected %.100s, got %.200s", expected, Py_TYPE(value)->tp_name);
    return -1;
  }
  // PySequence_Fast gives a list or tuple whose items can be indexed directly as borrowed
  // references.
  Ref items = Ref::steal(PySequence_Fast(value, "expected a sequence"));
  if (!items) return -1;
  if (PySequence_Fast_GET_SIZE(items.get()) != count) {
    PyErr_Format(PyExc_TypeError, "Expected %.100s, got a sequence of %zd items", expected,
                 PySequence_Fast_GET_SIZE(items.get()));
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    if (to_float(PySequence_Fast_GET_ITEM(items.get(), i), out[i]) < 0) return -1;
  }
  return 0;
}

}  // namespace

int read_uniform_float(PyObject* value, GLfloat& out) { return to_float(value, out); }

int read_uniform_int(PyObject* value, GLint& out) { return to_int32(value, out); }

int read_uniform_vector(PyObject* value, int count, GLfloat* out) {
  static const char* const axes[] = {"x", "y", "z", "w"};
  static const char* const expected[] = {"", "", "x, y or 2 numbers", "x, y, z or 3 numbers",
                                         "x, y, z, w or 4 numbers"};
  // `count` indexes `expected`, so it must be 2 to 4. For example, a four-component vector with
  // count 3 has only x, y and z read.
  if (!PyObject_HasAttrString(value, "x")) return read_numbers(value, count, out, expected[count]);
  for (int i = 0; i < count; ++i) {
    Ref component = Ref::steal(PyObject_GetAttrString(value, axes[i]));
    if (!component || to_float(component.get(), out[i]) < 0) return -1;
  }
  return 0;
}

// A matrix of the math package (its `values`, column by column) or any sequence of 16 numbers.
int read_uniform_matrix4(PyObject* value, GLfloat* out) {
  constexpr const char* expected = "a Matrix4f or 16 numbers (column-major)";
  // A sequence is read as 16 numbers even when it also has a `values` attribute.
  if (!PySequence_Check(value) && PyObject_HasAttrString(value, "values")) {
    Ref values = Ref::steal(PyObject_GetAttrString(value, "values"));
    return values ? read_numbers(values.get(), 16, out, expected) : -1;
  }
  return read_numbers(value, 16, out, expected);
}

}  // namespace vorn::opengl::glsl
