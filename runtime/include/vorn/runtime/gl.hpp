// Guard for modules that call OpenGL: GLEW's entry points are null until GLEW was initialised with a context
// current, and GL calls made while no context is current on the calling thread do nothing at all.
#pragma once
#include <GL/glew.h>

#include <string_view>

namespace vorn {

// True when a GL context is current on this thread, whatever made it, and GL entry points are loaded: the
// first call with a context current loads them. Otherwise raises RuntimeError saying what is missing and
// returns false. Cheap enough for every operation once loaded.
bool require_gl();
// Whether GL entry points are loaded and a context is current, without loading or raising. Destructors
// use it before deleting GL names.
bool gl_available();
// Initialises GLEW through the context current on this thread; GLEW_OK, or GLEW's error. GLX's own entry
// points are not needed: their absence under a context that GLX did not make counts as success.
GLenum load_gl_entry_points();
// Tells the context current on this thread from the others alive, for the cost of one glGetString: the
// address of its version string, which Mesa keeps per context. A driver that gives all its contexts one
// string makes them look alike here. Null when no context is current; a context made after another went
// may get that one's address.
const void* current_context_mark();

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
