// What a shape-renderable module binds when it loads, and the bound classes and function its class uses.
// Not for other modules.
#pragma once
#include <Python.h>

#include "tensik/double_single.hpp"
#include "tensik/matrix.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/module.hpp"

namespace vorn::scene::renderable::shape::imports {

extern PyTypeObject* program;
extern PyTypeObject* render_state;
extern PyTypeObject* draw_state;
extern ImportedClass<opengl::VertexArrayTable> vertex_array;
extern PyTypeObject* vector4f;
extern PyTypeObject* transform;
extern PyTypeObject* matrix4ds;
extern PyTypeObject* geometry;  // the class the constructor calls to build the geometry
extern PyTypeObject* matrix4;
extern ImportedClass<tensik::Matrix4fTable> matrix4f;
extern PyTypeObject* mat4_uniform;
extern tensik::ToMatrix4ds to_matrix4ds;

// Load steps: every class of the family's list and the module's geometry classes (each size-checked,
// used or not), which also turns on the draw calls' fast paths; then the native functions.
int import_classes(Module& m);
int import_functions(Module& m);

}  // namespace vorn::scene::renderable::shape::imports
