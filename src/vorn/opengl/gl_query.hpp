// One-value GL state queries.
#pragma once
#include <GL/glew.h>

namespace vorn::gl {

inline GLint integer(GLenum which) {
  GLint value = 0;
  glGetIntegerv(which, &value);
  return value;
}

}  // namespace vorn::gl
