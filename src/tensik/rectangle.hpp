// Instances and operation tables of tensik.rectangle's classes: axis-aligned rectangles given by their
// minimum and maximum corners, of 32-bit floats and of 32-bit integers.
#pragma once
#include <Python.h>

#include <cstdint>

namespace tensik {

struct RectanglefObject;
struct RectangleiObject;

// contains_point counts the edges as inside: min <= x <= max and min <= y <= max. It never raises.
struct RectanglefTable {
  bool (*contains_point)(RectanglefObject* self, float x, float y, int skip_override);  // 0
};
struct RectangleiTable {
  bool (*contains_point)(RectangleiObject* self, std::int32_t x, std::int32_t y, int skip_override);  // 0
};

struct RectanglefObject {
  PyObject_HEAD
  const RectanglefTable* table;
  float min_x, min_y, max_x, max_y;
};
struct RectangleiObject {
  PyObject_HEAD
  const RectangleiTable* table;
  std::int32_t min_x, min_y, max_x, max_y;
};

}  // namespace tensik
