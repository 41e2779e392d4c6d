#include "vorn/runtime/gl.hpp"

#include <Python.h>

namespace vorn {

namespace {

// glGenBuffers is among the first entry points GLEW loads; null means GLEW was never initialised.
bool entry_points_loaded() { return glGenBuffers != nullptr; }

// Whatever created the context (EGL, GLX, a toolkit), GL calls go through the dispatch of the thread's
// current context; without one they reach no-op stubs and glGetString gives null. A few nanoseconds, and
// glGetString needs no loader: it is exported by the GL library itself.
bool context_current() { return glGetString(GL_VERSION) != nullptr; }

// The first use with a context current loads the entry points: the application has no loader to call.
// False with RuntimeError set when they cannot be had; a context too old for buffer objects gives GLEW no
// error, and the package nothing to call.
bool load_or_raise() {
  const GLenum status = load_gl_entry_points();
  if (status == GLEW_OK && entry_points_loaded()) return true;
  const char* reason = status == GLEW_OK ? "it has no buffer objects"
                                         : reinterpret_cast<const char*>(glewGetErrorString(status));
  PyErr_Format(PyExc_RuntimeError, "OpenGL entry points could not be loaded for the current context (%s): %s",
               reinterpret_cast<const char*>(glGetString(GL_VERSION)), reason);
  return false;
}

}  // namespace

GLenum load_gl_entry_points() {
  glewExperimental = GL_TRUE;
  GLenum status = glewInit();
  // A GLEW built for GLX loads the GL entry points through the current context, then looks for GLX's own
  // ones and reports that it found no X display when the context is not GLX's (EGL's, for one). The GL
  // entry points are all the package needs.
  if (status == GLEW_ERROR_NO_GLX_DISPLAY && context_current()) status = GLEW_OK;
  return status;
}

const void* current_context_mark() { return glGetString(GL_VERSION); }

// Nothing of the package's exists before the entry points were loaded: nothing to load here.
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
  if (!context_current()) [[unlikely]] {
    PyErr_SetString(PyExc_RuntimeError,
                    "no OpenGL context is current on this thread (make the application's GL context current "
                    "before calling vorn; vorn.opengl.headless.HeadlessContext is only for drawing off screen, "
                    "without a window)");
    return false;
  }
  if (!entry_points_loaded()) [[unlikely]] return load_or_raise();
  return true;
}

}  // namespace vorn
