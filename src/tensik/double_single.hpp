// Double-single values: a double carried as two 32-bit floats, hi = float(x) and lo = float(x - hi),
// so that hi + lo keeps about 48 bits of x. Instances of tensik.double_single's classes, the record the
// vertex buffers store, and the native functions the module exports.
#pragma once
#include <Python.h>

#include <cmath>

#include "tensik/matrix.hpp"
#include "tensik/vector.hpp"
#include "vorn/runtime/args.hpp"

namespace tensik {

// One double-single position: hi at byte 0, lo at byte 12 (two attributes of one vertex record).
struct double_single3 {
  float3 hi;
  float3 lo;
};
static_assert(sizeof(double_single3) == 24);

// The split of one double: hi rounded to nearest (beyond the float range +-inf), lo the remainder
// rounded likewise; lo is 0 where hi is not finite, so a split never makes a NaN of its own.
struct DoubleSingleSplit {
  float hi, lo;
};
inline DoubleSingleSplit split_double(double x) {
  const float hi = vorn::narrow_to_float(x);
  return {hi, std::isfinite(hi) ? vorn::narrow_to_float(x - static_cast<double>(hi)) : 0.0f};
}
// The split of a position, what to_double_single3 gives for a Vector3 holding it.
inline double_single3 split_double3(double x, double y, double z) {
  const DoubleSingleSplit sx = split_double(x), sy = split_double(y), sz = split_double(z);
  return {{sx.hi, sy.hi, sz.hi}, {sx.lo, sy.lo, sz.lo}};
}

struct DoubleSingleObject;

struct DoubleSingleTable {
  double (*to_double)(DoubleSingleObject* self, int skip_override);  // 0: hi + lo; never raises
};

struct DoubleSingleObject {
  PyObject_HEAD
  const DoubleSingleTable* table;
  float hi, lo;
};

// The vector and matrix pairs have no operation table. Their members always hold instances of the
// single-precision class (Vector3f, Vector4f, Matrix4f): hi the rounded value, lo the remainder.
struct Vector3dsObject {
  PyObject_HEAD
  PyObject* hi;
  PyObject* lo;
};
struct Vector4dsObject {
  PyObject_HEAD
  PyObject* hi;
  PyObject* lo;
};
struct Matrix4dsObject {
  PyObject_HEAD
  PyObject* hi;
  PyObject* lo;
};

// Exported by tensik.double_single (signature texts: vorn::signatures::to_double_single3 and
// to_matrix4ds). Neither has an override; skip_override is accepted and ignored.
// The split of a Vector3; never fails. `vector` must be a Vector3 (or a subclass instance).
using ToDoubleSingle3 = double_single3 (*)(Vector3Object* vector, int skip_override);
// A new reference to a Matrix4ds of the matrix, or null with an exception pending.
using ToMatrix4ds = PyObject* (*)(Matrix4Object* matrix, int skip_override);

}  // namespace tensik
