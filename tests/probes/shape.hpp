// Instance and operation table of vorn_probes.provider.Shape, shared with the modules that import it.
#pragma once
#include <Python.h>

#include <cstdint>

struct ShapeObject;

struct ShapeTable {
  double (*area)(ShapeObject* self, int skip_override);                       // never raises
  PyObject* (*describe)(ShapeObject* self, PyObject* prefix, int skip_override);
  void (*poke)(ShapeObject* self, std::int32_t times, int skip_override);     // never raises
};

struct ShapeObject {
  PyObject_HEAD
  const ShapeTable* table;
  double width;
  double height;
  PyObject* label;
  std::int32_t pokes;
};

inline constexpr const char* twice_signature = "int (int, int)";
