// What the three mesh modules bind to when they load, the same list in each: the index buffer, the GL
// object layer's vertex description and array, the math package's classes and its double-single split.
#pragma once
#include <Python.h>

#include "tensik/double_single.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/module.hpp"

namespace vorn::scene::geometry::imports {

extern ImportedClass<opengl::IntElementStoreTable> int_element_store;
extern ImportedClass<opengl::VertexDescriptionTable> vertex_description;
extern PyTypeObject* vertex_attribute;
extern PyTypeObject* vertex_array;
extern PyTypeObject* vector3;
extern const tensik::Vector3Table* vector3_table;
extern tensik::ToDoubleSingle3 to_double_single3;

// Load steps: every class import (used or not, each size-checked), then the function import.
int import_classes(Module& m);
int import_functions(Module& m);

// A new Vector3 made by calling the class with three floats, or null with an exception pending.
PyObject* new_vector3(double x, double y, double z);

}  // namespace vorn::scene::geometry::imports
