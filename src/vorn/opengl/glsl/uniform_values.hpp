// Conversion of the values drawing modules assign to uniforms. The one place that knows which host
// objects stand for vectors and matrices.
#pragma once
#include <GL/glew.h>
#include <Python.h>

namespace vorn::opengl::glsl {

// The math package's vector and matrix classes, bound when the uniform module loads: values of exactly
// these classes are read from their fields, which gives the same numbers as reading their attributes.
int import_value_classes();

// Each returns 0, or -1 with TypeError (or the number conversion's error) pending.
int read_uniform_float(PyObject* value, GLfloat& out);
int read_uniform_int(PyObject* value, GLint& out);
// An object with numeric attributes x, y (z, w), or a sequence of exactly `count` numbers (2 to 4).
int read_uniform_vector(PyObject* value, int count, GLfloat* out);
// A sequence of 16 numbers, column-major.
int read_uniform_matrix4(PyObject* value, GLfloat* out);

}  // namespace vorn::opengl::glsl
