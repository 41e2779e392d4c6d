// Instance and operation table of vorn.opengl.buffers.pixel_buffer.PixelBuffer: reads one 32-bit float
// channel of a colour attachment into host memory for per-pixel queries, and owns a pixel-buffer object of
// the same size, which holds the last read whenever it is bound through `bind`. Pixel (0, 0) is the top-left
// pixel of the area read. Reads never leave the buffer's own storage.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "vorn/opengl/gl_name.hpp"

namespace vorn::opengl {

struct PixelBufferObject;

// Operations without a result report their errors as unraisable and never raise.
struct PixelBufferTable {
  // GL_PIXEL_PACK_BUFFER <- this, holding the last read (rows packed tight, bottom row first)
  void (*bind)(PixelBufferObject* self, int skip_override);
  void (*unbind)(PixelBufferObject* self, int skip_override);       // GL_PIXEL_PACK_BUFFER <- 0
  void (*buffer_data)(PixelBufferObject* self, int skip_override);  // storage for width x height floats
  // Reads the red channel of colour attachment `attachment_index` of the bound read framebuffer, over
  // width x height pixels from the bottom-left corner, cut to the buffer's own size.
  void (*read_pixels)(PixelBufferObject* self, std::int32_t attachment_index, std::int32_t width,
                      std::int32_t height, int skip_override);
  float (*get_pixel)(PixelBufferObject* self, std::int32_t x, std::int32_t y, int skip_override);  // 0.0 outside
  PyObject* (*resize)(PixelBufferObject* self, std::int32_t width, std::int32_t height, int skip_override);
};

// PixelBuffer(width, height): negative sizes are taken as 0.
struct PixelBufferObject {
  PyObject_HEAD
  const PixelBufferTable* table;
  gl::Buffer buffer;
  std::int32_t width;
  std::int32_t height;
  std::int32_t read_width;    // the area of the last read_pixels
  std::int32_t read_height;
  // The last read, read_width x read_height floats from the start, bottom row first. Kept allocated between
  // reads (it only grows while the size stays), so that a read is GL's one copy and nothing else.
  std::vector<float> pixels;
  // The GL buffer holds the last read. It is put there when the buffer is bound, not at every read: a read
  // is then one copy, and only a caller that binds the buffer pays for the second.
  bool buffer_holds_read;
};

}  // namespace vorn::opengl
