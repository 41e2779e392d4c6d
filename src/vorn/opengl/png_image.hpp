// PNG files decoded with libpng into 8-bit RGBA, for texture uploads.
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

namespace vorn::opengl {

struct PngImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<unsigned char> rgba;  // rows top first, 4 bytes per pixel
};

// Reads the file `path` (str, bytes or path-like). -1 with OSError (the file) or ValueError (its content, or
// a side longer than `max_side`), each naming the file.
int read_png(PyObject* path, std::int32_t max_side, PngImage& image);

}  // namespace vorn::opengl
