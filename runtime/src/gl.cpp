#include "vorn/runtime/gl.hpp"

#include <Python.h>

namespace vorn {

namespace {

// glGenBuffers is among the first entry points GLEW loads; null means glewInit never ran.
bool entry_points_loaded() { return glGenBuffers != nullptr; }

// Whatever created the context (EGL, GLX, a toolkit), GL calls go through the dispatch of the thread's
// current context; without one they reach no-op stubs and glGetString gives null. A few nanoseconds.
bool context_current() { return glGetString(GL_VERSION) != nullptr; }

}  // namespace

bool gl_available() { return entry_points_loaded() && context_current(); }

bool object_labels_supported() {
  return (GLEW_VERSION_4_3 || GLEW_KHR_debug) && glObjectLabel != nullptr && glGetObjectLabel != nullptr;
}

bool carries_label(GLenum identifier, GLuint name, std::string_view label) {
  char text[64];
  GLsizei length = 0;
  glGetObjectLabel(identifier, name, sizeof text, &length, text);
  return std::string_view(text, static_cast<std::size_t>(length > 0 ? length : 0)) == label;
}

bool require_gl() {
  if (!entry_points_loaded()) {
    PyErr_SetString(PyExc_RuntimeError,
                    "OpenGL entry points are not loaded (create a GL context and initialise GLEW first, for "
                    "example with vorn.opengl.headless.HeadlessContext())");
    return false;
  }
  if (!context_current()) {
    PyErr_SetString(PyExc_RuntimeError,
                    "no OpenGL context is current on this thread (make the application's GL context current "
                    "before calling vorn)");
    return false;
  }
  return true;
}

}  // namespace vorn
