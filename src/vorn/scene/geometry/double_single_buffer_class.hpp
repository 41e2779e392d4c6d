// Readiness of a mesh module's double-single vertex buffer class, its hidden raw-view class and its
// unpickle function. The implementation is shared; each module gives its own names.
#pragma once
#include <Python.h>

#include "vorn/runtime/module.hpp"

namespace vorn::scene::geometry {

// Imports the base VertexBuffer (size and table), builds the class's table and makes the class
// `class_name` of module `module_name` ready. -1 with an exception pending on failure.
int ready_double_single_buffer(Module& m, const char* module_name, const char* class_name);
// The class made ready above.
PyTypeObject* double_single_buffer_type();
// Makes ready the class behind `raw` views; it is not a module attribute.
int ready_raw_view(Module& m);
// Module body statement: defines the module function that rebuilds a pickled buffer.
int define_unpickle_function(Module& m);

}  // namespace vorn::scene::geometry
