// The one way the package writes RGBA texels into a texture and reports what GL refused: callers check the GL
// error around the writes and the levels made from them (vorn::GlErrorCheck), and raise it with
// raise_gl_refusal, so that no refusal is left pending or taken for success.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <sys/mman.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vorn/opengl/pixel_transfer.hpp"
#include "vorn/runtime/gl.hpp"

namespace vorn::opengl {

// Writes w x h RGBA texels of one byte a channel (rows packed tight, the first row at y) at (x, y) of `level`
// of a 2-D texture (`layer` -1) or of one layer of an array, whatever unpack state the application left.
inline void write_rgba(GLuint texture, GLint level, std::int32_t layer, std::int32_t x, std::int32_t y,
                       std::int32_t w, std::int32_t h, const unsigned char* rgba) {
  PixelTransfer upload(PixelTransfer::unpack, 0);
  if (layer < 0) {
    glTextureSubImage2D(texture, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  } else {
    glTextureSubImage3D(texture, level, x, y, layer, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
}

// Whether memory is left for GL to make mipmap levels (glGenerateTextureMipmap) beside the storage they go
// to. A software renderer may compile code for it, and fails hard (it crashes) rather than with
// GL_OUT_OF_MEMORY when memory runs out in the middle of that; so the levels are made only while this much
// address space is free, else GL is taken to have found no memory. Asking reserves nothing.
inline bool room_to_make_levels() {
  constexpr std::size_t working_memory = std::size_t{16} << 20;
  void* probe = ::mmap(nullptr, working_memory, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, working_memory);
  return true;
}

// Makes the mipmap levels of `texture` from its first level, when room_to_make_levels: the GL error raised
// since `check` began (GL_OUT_OF_MEMORY without asking GL when there is no room).
inline GLenum make_levels(GLuint texture, GlErrorCheck& check) {
  if (!room_to_make_levels()) {
    check.error();
    return GL_OUT_OF_MEMORY;
  }
  glGenerateTextureMipmap(texture);
  return check.error();
}

// What a GL error says about the cause, for messages ("(%s, GL error 0x%04x)").
inline const char* gl_refusal_reason(GLenum error) {
  return error == GL_OUT_OF_MEMORY ? "out of memory" : "refused";
}

// Raises GL's refusal `error` (not GL_NO_ERROR) with the message `format`: MemoryError when GL found no memory,
// RuntimeError for any other error. Returns -1.
inline int raise_gl_refusal(GLenum error, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PyErr_FormatV(error == GL_OUT_OF_MEMORY ? PyExc_MemoryError : PyExc_RuntimeError, format, arguments);
  va_end(arguments);
  return -1;
}

}  // namespace vorn::opengl
