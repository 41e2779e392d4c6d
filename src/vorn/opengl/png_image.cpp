#include "vorn/opengl/png_image.hpp"

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>

#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {

namespace {
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// Frees libpng's state on every path (safe after libpng freed it itself).
struct ImageGuard {
  png_image& image;
  ~ImageGuard() { png_image_free(&image); }
};

int decode_error(PyObject* path, const char* message) {
  PyErr_Format(PyExc_ValueError, "cannot decode PNG image %R: %s", path, message);
  return -1;
}
}  // namespace

int read_png(PyObject* path, std::int32_t max_side, PngImage& out) {
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path, &encoded)) return -1;
  Ref encoded_path = Ref::steal(encoded);
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(PyBytes_AS_STRING(encoded), "rb"));
  if (!file) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return -1;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{image};
  if (!png_image_begin_read_from_stdio(&image, file.get())) return decode_error(path, image.message);
  if (image.width > static_cast<png_uint_32>(max_side) || image.height > static_cast<png_uint_32>(max_side)) {
    PyErr_Format(PyExc_ValueError, "PNG image %R is %u x %u pixels; textures take at most %d per side", path,
                 image.width, image.height, max_side);
    return -1;
  }
  image.format = PNG_FORMAT_RGBA;
  try {
    out.rgba.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return decode_error(path, image.message);
  out.width = static_cast<std::int32_t>(image.width);
  out.height = static_cast<std::int32_t>(image.height);
  return 0;
}

}  // namespace vorn::opengl
