#include "vorn/opengl/glsl/uniform_values.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "tensik/matrix.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/runtime/args.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl::glsl {

namespace {

// A vector class of the math package and where its components lie.
struct VectorLayout {
  PyTypeObject* type = nullptr;
  std::size_t first;  // byte offset of x
  int count;          // components, x first
  bool is_double;
};
VectorLayout vectors[6];
PyTypeObject* matrix4_type;
PyTypeObject* matrix4f_type;

template <class Object, class Real>
VectorLayout layout_of(int count) {
  return {nullptr, offsetof(Object, x), count, sizeof(Real) == sizeof(double)};
}

// The first `count` components of a value whose class is exactly one of the vector classes with at least
// that many, as its x, y, z, w attributes would give them; false for any other value. Subclasses may
// redefine the attributes, so they take the attribute path.
bool read_vector_fields(PyObject* value, int count, GLfloat* out) {
  for (const VectorLayout& layout : vectors) {
    if (!Py_IS_TYPE(value, layout.type)) continue;
    if (layout.count < count) return false;
    const char* first = reinterpret_cast<const char*>(value) + layout.first;
    for (int i = 0; i < count; ++i) {
      out[i] = layout.is_double ? narrow_to_float(reinterpret_cast<const double*>(first)[i])
                                : reinterpret_cast<const float*>(first)[i];
    }
    return true;
  }
  return false;
}

// Exactly `count` numbers from a sequence; `expected` names the accepted forms in the TypeError.
int read_numbers(PyObject* value, int count, GLfloat* out, const char* expected) {
  if (!PySequence_Check(value) || PyUnicode_Check(value) || PyBytes_Check(value)) {
    PyErr_Format(PyExc_TypeError, "Expected %.100s, got %.200s", expected, Py_TYPE(value)->tp_name);
    return -1;
  }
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

int import_value_classes() {
  namespace c = catalogue;
  const ClassBinding bindings[] = {
      c::vector2.keep(&vectors[0].type), c::vector2f.keep(&vectors[1].type), c::vector3.keep(&vectors[2].type),
      c::vector3f.keep(&vectors[3].type), c::vector4.keep(&vectors[4].type), c::vector4f.keep(&vectors[5].type),
      c::matrix4.keep(&matrix4_type), c::matrix4f.keep(&matrix4f_type),
  };
  const VectorLayout layouts[] = {
      layout_of<tensik::Vector2Object, double>(2), layout_of<tensik::Vector2fObject, float>(2),
      layout_of<tensik::Vector3Object, double>(3), layout_of<tensik::Vector3fObject, float>(3),
      layout_of<tensik::Vector4Object, double>(4), layout_of<tensik::Vector4fObject, float>(4),
  };
  for (std::size_t i = 0; i < std::size(vectors); ++i) vectors[i] = layouts[i];
  return import_classes(bindings);
}

int read_uniform_float(PyObject* value, GLfloat& out) { return to_float(value, out); }

int read_uniform_int(PyObject* value, GLint& out) { return to_int32(value, out); }

int read_uniform_vector(PyObject* value, int count, GLfloat* out) {
  static const char* const axes[] = {"x", "y", "z", "w"};
  static const char* const expected[] = {"", "", "x, y or 2 numbers", "x, y, z or 3 numbers",
                                         "x, y, z, w or 4 numbers"};
  if (read_vector_fields(value, count, out)) return 0;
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
  // Exactly the package's classes: their `values` are the stored numbers, column by column.
  if (Py_IS_TYPE(value, matrix4f_type)) {
    const float* m = reinterpret_cast<const tensik::Matrix4fObject*>(value)->m;
    std::copy_n(m, 16, out);
    return 0;
  }
  if (Py_IS_TYPE(value, matrix4_type)) {
    const double* m = reinterpret_cast<const tensik::Matrix4Object*>(value)->m;
    for (int i = 0; i < 16; ++i) out[i] = narrow_to_float(m[i]);
    return 0;
  }
  if (!PySequence_Check(value) && PyObject_HasAttrString(value, "values")) {
    Ref values = Ref::steal(PyObject_GetAttrString(value, "values"));
    return values ? read_numbers(values.get(), 16, out, expected) : -1;
  }
  return read_numbers(value, 16, out, expected);
}

}  // namespace vorn::opengl::glsl
