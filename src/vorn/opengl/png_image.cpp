#include "vorn/opengl/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "vorn/runtime/files.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {

namespace {

// An ancillary chunk that is read (a colour profile, say) may hold this much, compressed or not, and a file
// this many of them: far beyond real files, and what a header claims is not allocated beyond it.
constexpr png_alloc_size_t chunk_bytes_limit = 8u << 20;
constexpr png_uint_32 chunk_count_limit = 256;
// Deflate gives at most 1032 bytes for one: a header's size needs image data the file can hold.
constexpr std::uint64_t deflate_ratio_limit = 1032;

// libpng's state for one read, and libpng's last error message. The parts that call into libpng are plain
// functions with their own setjmp and no objects with destructors, since libpng's errors jump back there.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
  unsigned char* rows = nullptr;  // malloc'd, handed to the image at the end
  std::size_t rows_capacity = 0;
  ~Reader() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(rows);
  }
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
};

// Reads up to the first image data: false with `reader.message`.
bool read_header(Reader& reader, std::FILE* file, Header& header) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_init_io(reader.png, file);
  png_read_info(reader.png, reader.info);
  png_get_IHDR(reader.png, reader.info, &header.width, &header.height, &header.bit_depth, &header.color_type,
               &header.interlace, nullptr, nullptr);
  return true;
}

// Decodes into RGBA8 rows, growing the buffer with the rows read when the file is not interlaced: false with
// `reader.message`.
bool read_rows(Reader& reader, const Header& header) {
  png_structp png = reader.png;
  if (setjmp(png_jmpbuf(png))) return false;
  // The transforms of libpng's simplified reader for 8-bit RGBA, except that 16-bit samples take the default
  // gamma of 8-bit ones (sRGB) instead of linear light.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  if (!(header.color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  if (header.bit_depth == 16) png_set_scale_16(png);
  if (!(header.color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, reader.info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, reader.info);
  const std::size_t stride = std::size_t{header.width} * 4;
  if (png_get_rowbytes(png, reader.info) != stride) png_error(png, "unexpected row layout");
  const std::size_t total = stride * header.height;
  if (passes > 1) {
    // Every pass touches rows all over the image.
    reader.rows = static_cast<unsigned char*>(std::malloc(total));
    if (!reader.rows) png_error(png, "out of memory");
    reader.rows_capacity = total;
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < header.height; ++y) png_read_row(png, reader.rows + stride * y, nullptr);
    }
  } else {
    for (png_uint_32 y = 0; y < header.height; ++y) {
      const std::size_t end = stride * (y + 1);
      if (end > reader.rows_capacity) {
        const std::size_t grown = std::min(total, std::max(end, 2 * reader.rows_capacity));
        auto* rows = static_cast<unsigned char*>(std::realloc(reader.rows, grown));
        if (!rows) png_error(png, "out of memory");
        reader.rows = rows;
        reader.rows_capacity = grown;
      }
      png_read_row(png, reader.rows + stride * y, nullptr);
    }
  }
  // What follows the image data is not read: a file whose end is missing or damaged keeps loading.
  return true;
}

// libpng's words for memory it could not find, its own and zlib's ("IDAT: insufficient memory"); limits a
// file sets off ("exceeds memory limits", "requires too much memory") are the file's fault, not these.
// Nothing is allocated here: memory is short.
bool says_out_of_memory(const char* message) {
  for (const char* at = message; *at; ++at) {
    for (const char* words : {"out of memory", "insufficient memory", "memory allocation failed"}) {
      if (strncasecmp(at, words, std::strlen(words)) == 0) return true;
    }
  }
  return false;
}

int decode_error(PyObject* path, const char* message) {
  if (!says_out_of_memory(message)) {
    PyErr_Format(PyExc_ValueError, "cannot decode PNG image %R: %s", path, message);
  } else if (strcasecmp(message, "out of memory") == 0) {
    PyErr_Format(PyExc_MemoryError, "cannot decode PNG image %R: out of memory", path);
  } else {
    PyErr_Format(PyExc_MemoryError, "cannot decode PNG image %R: out of memory (%s)", path, message);
  }
  return -1;
}

}  // namespace

int read_png(PyObject* path, std::int32_t max_side, PngImage& out, const PngSizeCheck& check) {
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path, &encoded)) return -1;
  Ref encoded_path = Ref::steal(encoded);
  struct stat status;
  const File file = open_data_file(PyBytes_AS_STRING(encoded), path, &status);
  if (!file) return -1;
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (reader.png) reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return decode_error(path, "out of memory");
  png_set_benign_errors(reader.png, 1);
  png_set_chunk_malloc_max(reader.png, chunk_bytes_limit);
  png_set_chunk_cache_max(reader.png, chunk_count_limit);
  // Chunks that say nothing about the pixels are skipped unread: libpng allocates what a text chunk claims
  // even past its own limit, before finding that the file holds less.
  static constexpr png_byte unused_chunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf";
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, 7);
  Header header;
  if (!read_header(reader, file.get(), header)) return decode_error(path, reader.message);
  if (header.width > static_cast<png_uint_32>(max_side) || header.height > static_cast<png_uint_32>(max_side)) {
    PyErr_Format(PyExc_ValueError, "PNG image %R is %u x %u pixels; textures take at most %d per side", path,
                 header.width, header.height, max_side);
    return -1;
  }
  const auto width = static_cast<std::int32_t>(header.width), height = static_cast<std::int32_t>(header.height);
  if (check && check(width, height) < 0) return -1;
  const int channels = png_get_channels(reader.png, reader.info);
  const std::uint64_t least_data = std::uint64_t{header.width} * header.height * channels * header.bit_depth / 8;
  if (least_data / deflate_ratio_limit > static_cast<std::uint64_t>(status.st_size)) {
    PyErr_Format(PyExc_ValueError,
                 "cannot decode PNG image %R: %u x %u pixels need more image data than its %lld bytes can hold",
                 path, header.width, header.height, static_cast<long long>(status.st_size));
    return -1;
  }
  if (!read_rows(reader, header)) return decode_error(path, reader.message);
  out.width = width;
  out.height = height;
  out.rgba.reset(reader.rows);
  reader.rows = nullptr;
  return 0;
}

}  // namespace vorn::opengl
