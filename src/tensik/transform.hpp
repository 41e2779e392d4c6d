// Instance of tensik.transform.Transform: where an object stands in the world.
#pragma once
#include <Python.h>

namespace tensik {

struct TransformObject;

// Transform has no typed operations; its (empty) table is published so that importers bind it like
// every other class.
struct TransformTable {};

struct TransformObject {
  PyObject_HEAD
  const TransformTable* table;
  // Always a Matrix4 instance (never None once constructed): the object-to-world matrix.
  PyObject* world_matrix;
  // Always a Vector3: the translation of world_matrix, kept in step with it.
  PyObject* world_position;
};

}  // namespace tensik
