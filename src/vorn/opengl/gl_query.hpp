// One-value GL state queries, and names read earlier checked before they are bound again.
#pragma once
#include <GL/glew.h>

#include <array>
#include <cstddef>

namespace vorn::gl {

inline GLint integer(GLenum which) {
  GLint value = 0;
  glGetIntegerv(which, &value);
  return value;
}

// A value of `n` integers or floats (a box, a colour).
template <std::size_t n>
std::array<GLint, n> integers(GLenum which) {
  std::array<GLint, n> values{};
  glGetIntegerv(which, values.data());
  return values;
}

template <std::size_t n>
std::array<GLfloat, n> floats(GLenum which) {
  std::array<GLfloat, n> values{};
  glGetFloatv(which, values.data());
  return values;
}

// An unsigned value (a mask): the int query would clamp one above INT_MAX to INT_MAX.
inline GLuint unsigned_integer(GLenum which) {
  GLint64 value = 0;
  glGetInteger64v(which, &value);
  return static_cast<GLuint>(value);
}

// Whether the current context has the compatibility profile, whose fixed-function settings still act.
inline bool compatibility_profile() {
  return (integer(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
}

// A name read earlier, or 0 when the object went meanwhile, as GL itself falls back to 0 for a bound object
// that is deleted: binding a deleted name is an error, or in a compatibility-profile context makes a new,
// empty object under it. `exists` is the kind's glIs* query.
inline GLuint still_there(GLint name, GLboolean (*exists)(GLuint)) {
  return name != 0 && exists(static_cast<GLuint>(name)) ? static_cast<GLuint>(name) : 0;
}

}  // namespace vorn::gl
