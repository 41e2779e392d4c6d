// Zero-copy views of a vertex buffer's records as 32-bit floats, for NumPy and memoryview.
//
// A view holds a strong reference to the buffer that owns the records, so the storage outlives every
// view. The owner counts the views that are open (NumPy arrays made from one count too); while the count
// is above 0 it must refuse anything that would move its storage. Compiled into each module that exports
// such views; the exporter class is hidden (not a module attribute).
#pragma once
#include <Python.h>

namespace vorn::opengl {

// What a view needs of the object that owns the records.
struct RawFloatStorage {
  float* (*data)(PyObject* owner);       // start of the records
  Py_ssize_t (*size)(PyObject* owner);   // floats the records hold now
  Py_ssize_t* (*exports)(PyObject* owner);  // the owner's count of open views
};

// Makes the exporter class of this module ready; `qualified_name` becomes its type name. -1 with an
// exception pending on failure.
int ready_raw_floats(const char* qualified_name);

// A one-dimensional, writable memoryview of `length` floats (format "f") over the owner's records,
// without a copy. `length` must not exceed what the records hold. null with an exception pending.
PyObject* raw_floats(PyObject* owner, const RawFloatStorage& storage, Py_ssize_t length);

}  // namespace vorn::opengl
