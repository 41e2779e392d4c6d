// Guard for modules that call OpenGL: GLEW's entry points are null until a context was initialised, and GL
// calls made while no context is current on the calling thread do nothing at all.
#pragma once
#include <GL/glew.h>

#include <string_view>

namespace vorn {

// True when GL entry points are loaded and a GL context is current on this thread; otherwise raises
// RuntimeError saying which of the two is missing and returns false. Cheap enough for every operation.
bool require_gl();
// The same test without raising. Destructors use it before deleting GL names.
bool gl_available();

// Object labels came with GL 4.3 (or KHR_debug): the package tells its own objects from others by them.
bool object_labels_supported();
// Whether `name`, an existing object of the kind `identifier` (GL_PROGRAM, GL_BUFFER, ...), carries `label`
// (at most 63 characters).
bool carries_label(GLenum identifier, GLuint name, std::string_view label);

// Reads GL's error flags around a group of GL calls. Construction discards what earlier calls left, so
// that `error()` sees only the errors of the calls made since.
class GlErrorCheck {
 public:
  GlErrorCheck() { discard(); }
  // The first error raised since construction (or the last `error()`), GL_NO_ERROR when none; any further
  // flags are discarded with it.
  GLenum error() {
    const GLenum first = glGetError();
    if (first != GL_NO_ERROR) discard();
    return first;
  }
  // Clears every pending error flag. Bounded: a lost context may keep reporting one.
  static void discard() {
    for (int n = 0; n < 16 && glGetError() != GL_NO_ERROR; ++n) {
    }
  }
};

}  // namespace vorn
