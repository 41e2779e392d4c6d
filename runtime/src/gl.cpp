#include "vorn/runtime/gl.hpp"

#include <Python.h>

namespace vorn {

bool gl_available() {
  // glGenBuffers is among the first entry points GLEW loads; null means glewInit never ran.
  return glGenBuffers != nullptr;
}

bool require_gl() {
  if (gl_available()) return true;
  PyErr_SetString(PyExc_RuntimeError,
                  "OpenGL entry points are not loaded (create a GL context and initialise GLEW first, for "
                  "example with vorn.opengl.headless.HeadlessContext())");
  return false;
}

}  // namespace vorn
