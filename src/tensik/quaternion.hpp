// Instances and operation tables of tensik.quaternion's classes: rotations as quaternions of doubles
// and of floats, stored x, y, z (vector part) then w.
#pragma once
#include <Python.h>

#include "tensik/matrix.hpp"
#include "tensik/vector.hpp"

namespace tensik {

struct QuaternionObject;
struct QuaternionfObject;

// Slots 0 to 7, the same in both classes. inverse and normalize raise ZeroDivisionError for a zero or
// non-finite quaternion; dot and magnitude never raise.
template <class Q, class V, class Real>
struct QuaternionSlots {
  PyObject* (*multiply)(Q* self, Q* other, int skip_override);  // 0: self * other (other applied first)
  PyObject* (*conjugate)(Q* self, int skip_override);           // 1
  PyObject* (*inverse)(Q* self, int skip_override);             // 2
  Real (*dot)(Q* self, Q* other, int skip_override);            // 3
  Real (*magnitude)(Q* self, int skip_override);                // 4
  PyObject* (*normalize)(Q* self, int skip_override);           // 5
  PyObject* (*rotate)(Q* self, V* vector, int skip_override);   // 6: the vector rotated
  PyObject* (*to_matrix)(Q* self, int skip_override);           // 7: the rotation matrix
};

struct QuaternionTable : QuaternionSlots<QuaternionObject, Vector3Object, double> {
  PyObject* (*to_float)(QuaternionObject* self, int skip_override);  // 8: a Quaternionf
};
struct QuaternionfTable : QuaternionSlots<QuaternionfObject, Vector3fObject, float> {
  PyObject* (*to_double)(QuaternionfObject* self, int skip_override);  // 8: a Quaternion
};

struct QuaternionObject {
  PyObject_HEAD
  const QuaternionTable* table;
  double x, y, z, w;
};
struct QuaternionfObject {
  PyObject_HEAD
  const QuaternionfTable* table;
  float x, y, z, w;
};

}  // namespace tensik
