// PNG files decoded with libpng into 8-bit RGBA, for texture uploads.
#pragma once
#include <Python.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace vorn::opengl {

struct FreeBytes {
  void operator()(unsigned char* bytes) const noexcept { std::free(bytes); }
};

struct PngImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Rows top first, 4 bytes per pixel. Held by malloc so that growing a large buffer row by row remaps it
  // rather than copying it.
  std::unique_ptr<unsigned char, FreeBytes> rgba;
};

// Sees the size a file's header gives before any pixel is decoded: 0, or -1 with an exception pending.
using PngSizeCheck = std::function<int(std::int32_t width, std::int32_t height)>;

// Reads the file `path` (str, bytes or path-like), which must be a regular file. 16-bit samples are scaled to
// 8 bits and take the colour handling of 8-bit ones. -1 with OSError (the file), ValueError (its content, or
// a side longer than `max_side`) or MemoryError, each naming the file, or what `check` raised.
int read_png(PyObject* path, std::int32_t max_side, PngImage& image, const PngSizeCheck& check = nullptr);

}  // namespace vorn::opengl
