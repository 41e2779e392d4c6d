// Instances and operation tables of tensik.vector's classes, and the plain float records.
//
// Double classes hold doubles, `f` classes 32-bit floats. Operations with an object result return a new
// reference, or null with an exception pending; operations with a plain result never raise (an error is
// reported as unraisable and the result is 0). `skip_override` is 0 for native callers.
#pragma once
#include <Python.h>

namespace tensik {

// Plain records of 32-bit floats, laid out as GL reads them.
struct float2 {
  float x, y;
};
struct float3 {
  float x, y, z;
};
struct float4 {
  float x, y, z, w;
};
static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16);

struct Vector2Object;
struct Vector2fObject;
struct Vector3Object;
struct Vector3fObject;
struct Vector4Object;
struct Vector4fObject;
struct Matrix4Object;   // tensik/matrix.hpp
struct Matrix4fObject;

// Slots 0 to 7, the same in every vector class.
template <class V, class Real>
struct VectorSlots {
  PyObject* (*add)(V* self, V* other, int skip_override);                 // 0
  PyObject* (*subtract)(V* self, V* other, int skip_override);            // 1
  Real (*dot)(V* self, V* other, int skip_override);                      // 2
  Real (*magnitude)(V* self, int skip_override);                          // 3
  Real (*magnitude_squared)(V* self, int skip_override);                  // 4
  PyObject* (*negate)(V* self, int skip_override);                        // 5
  PyObject* (*multiply_scalar)(V* self, Real scalar, int skip_override);  // 6
  PyObject* (*divide_scalar)(V* self, Real scalar, int skip_override);    // 7: ZeroDivisionError for 0
};

// normalize raises ZeroDivisionError for a zero or non-finite vector; the receiver never changes.
struct Vector2Table : VectorSlots<Vector2Object, double> {
  PyObject* (*normalize)(Vector2Object* self, int skip_override);  // 8
  PyObject* (*to_float)(Vector2Object* self, int skip_override);   // 9: a Vector2f
};
struct Vector2fTable : VectorSlots<Vector2fObject, float> {
  PyObject* (*normalize)(Vector2fObject* self, int skip_override);  // 8
  PyObject* (*to_double)(Vector2fObject* self, int skip_override);  // 9: a Vector2
};
struct Vector3Table : VectorSlots<Vector3Object, double> {
  PyObject* (*normalize)(Vector3Object* self, int skip_override);                        // 8
  PyObject* (*to_float)(Vector3Object* self, int skip_override);                         // 9: a Vector3f
  PyObject* (*cross)(Vector3Object* self, Vector3Object* other, int skip_override);      // 10
};
struct Vector3fTable : VectorSlots<Vector3fObject, float> {
  PyObject* (*normalize)(Vector3fObject* self, int skip_override);                       // 8
  PyObject* (*to_double)(Vector3fObject* self, int skip_override);                       // 9: a Vector3
  PyObject* (*cross)(Vector3fObject* self, Vector3fObject* other, int skip_override);    // 10
};
// multiply_matrix gives matrix * vector (the vector as a column): a point in clip space for a
// view-projection matrix.
struct Vector4Table : VectorSlots<Vector4Object, double> {
  PyObject* (*multiply_matrix)(Vector4Object* self, Matrix4Object* matrix, int skip_override);  // 8
  PyObject* (*to_float)(Vector4Object* self, int skip_override);                               // 9: a Vector4f
  PyObject* (*normalize)(Vector4Object* self, int skip_override);                              // 10
};
struct Vector4fTable : VectorSlots<Vector4fObject, float> {
  PyObject* (*multiply_matrix)(Vector4fObject* self, Matrix4fObject* matrix, int skip_override);  // 8
  PyObject* (*to_double)(Vector4fObject* self, int skip_override);                                // 9: a Vector4
  PyObject* (*normalize)(Vector4fObject* self, int skip_override);                                // 10
};

struct Vector2Object {
  PyObject_HEAD
  const Vector2Table* table;
  double x, y;
};
struct Vector2fObject {
  PyObject_HEAD
  const Vector2fTable* table;
  float x, y;
};
struct Vector3Object {
  PyObject_HEAD
  const Vector3Table* table;
  double x, y, z;
};
struct Vector3fObject {
  PyObject_HEAD
  const Vector3fTable* table;
  float x, y, z;
};
struct Vector4Object {
  PyObject_HEAD
  const Vector4Table* table;
  double x, y, z, w;
};
struct Vector4fObject {
  PyObject_HEAD
  const Vector4fTable* table;
  float x, y, z, w;
};

}  // namespace tensik
