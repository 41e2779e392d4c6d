// Argument checks shared by the GLSL layer's modules.
#pragma once
#include <Python.h>

namespace vorn::opengl::glsl {

// A name argument must be exactly a str.
inline int check_name(PyObject* object) {
  if (PyUnicode_CheckExact(object)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "str", Py_TYPE(object)->tp_name);
  return -1;
}

}  // namespace vorn::opengl::glsl
