// Instances and operation tables of tensik.matrix's classes: 4 x 4 matrices of doubles and of floats.
//
// The 16 values are stored column-major, as GL and GLM expect: m[column * 4 + row]. The translation of
// an affine matrix is m[12], m[13], m[14].
#pragma once
#include <Python.h>

namespace tensik {

struct Matrix4Object;
struct Matrix4fObject;

// Slots 0 to 3, the same in both classes. inverse raises ZeroDivisionError for a singular matrix;
// determinant never raises.
template <class M, class Real>
struct MatrixSlots {
  PyObject* (*multiply)(M* self, M* other, int skip_override);  // 0: self * other
  PyObject* (*transpose)(M* self, int skip_override);           // 1
  PyObject* (*inverse)(M* self, int skip_override);             // 2
  Real (*determinant)(M* self, int skip_override);              // 3
};

struct Matrix4Table : MatrixSlots<Matrix4Object, double> {
  PyObject* (*to_float)(Matrix4Object* self, int skip_override);  // 4: a Matrix4f
};
struct Matrix4fTable : MatrixSlots<Matrix4fObject, float> {
  PyObject* (*to_double)(Matrix4fObject* self, int skip_override);  // 4: a Matrix4
};

struct Matrix4Object {
  PyObject_HEAD
  const Matrix4Table* table;
  double m[16];
};
struct Matrix4fObject {
  PyObject_HEAD
  const Matrix4fTable* table;
  float m[16];
};

}  // namespace tensik
