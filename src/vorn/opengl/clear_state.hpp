// vorn.opengl.clear_state: ClearState, what a scene's target is cleared to when the scene begins.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

namespace vorn::opengl {

// ClearState(): colour (0, 0, 0, 1), depth 1.0 (the far value), stencil 0. No typed operations.
// Colour attachment 0 is cleared to `color`; further colour attachments (pick identifiers) to 0.
struct ClearStateObject {
  PyObject_HEAD
  PyObject* color;        // Vector4f, the object assigned
  GLfloat depth;          // in [0, 1]
  std::int32_t stencil;
};

}  // namespace vorn::opengl
