// How the package raises what GL refused, or what it refused itself before asking GL for want of memory: the
// cause goes into the message, and MemoryError tells a want of memory from GL's other refusals.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace vorn::opengl {

// The working memory that making mipmap levels may take beside the levels, the first time in a context and for
// another kind of texture there (texel_writes.hpp's make_levels asks GL only while it is free).
inline constexpr std::size_t level_making_memory = std::size_t{4} << 20;
inline constexpr std::size_t new_kind_memory = std::size_t{1} << 20;

// Stands for a refusal made here, for want of that room, before GL was asked: no GL error has this value.
inline constexpr GLenum no_room_to_make_levels = 0x10505;

// What a refusal says about its cause, for messages ("... (%s)").
class RefusalCause {
 public:
  explicit RefusalCause(GLenum error) {
    if (error == no_room_to_make_levels) {
      std::snprintf(text_, sizeof text_, "out of memory: too little is free for the driver to make mipmap levels, so "
                    "GL was not asked");
    } else {
      std::snprintf(text_, sizeof text_, "%s, GL error 0x%04x",
                    error == GL_OUT_OF_MEMORY ? "out of memory" : "refused", error);
    }
  }
  const char* c_str() const { return text_; }

 private:
  char text_[112];
};

// Raises the refusal `error` (not GL_NO_ERROR) with the message `format`: MemoryError when no memory was found,
// RuntimeError for any other GL error. Returns -1.
inline int raise_gl_refusal(GLenum error, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool no_memory = error == GL_OUT_OF_MEMORY || error == no_room_to_make_levels;
  PyErr_FormatV(no_memory ? PyExc_MemoryError : PyExc_RuntimeError, format, arguments);
  va_end(arguments);
  return -1;
}

}  // namespace vorn::opengl
