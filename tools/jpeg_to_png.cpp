// jpeg_to_png: a build tool that converts one JPEG image into an 8-bit PNG of the same size and channels
// (libjpeg decodes, libpng encodes). Used at build time to make the package's Earth images from the
// distribution's imagery.
//
//     jpeg_to_png <input.jpg> <output.png> <providing package>
//
// A missing input names the package that provides it.
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace {

struct Image {
  unsigned width = 0;
  unsigned height = 0;
  unsigned channels = 0;  // 1 (grey) or 3 (RGB)
  std::vector<unsigned char> pixels;  // rows top first
};

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the decoder.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Decodes `file` into `image`; false with `message` set on failure. No object with a destructor is made
// between setjmp and the last libjpeg call, so the jump skips nothing that needs cleaning up.
bool decode_jpeg(std::FILE* file, Image& image, std::string& message) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_exit;
  if (setjmp(error.jump)) {
    message = error.message;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Colour images come out as RGB, grey ones as grey.
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  image.width = info.output_width;
  image.height = info.output_height;
  image.channels = static_cast<unsigned>(info.output_components);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.width * image.channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool encode_png(const char* path, const Image& image, std::string& message) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path, 0, image.pixels.data(), 0, nullptr)) {
    message = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input.jpg> <output.png> <providing package>\n", argv[0]);
    return 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  const char* package = argv[3];
  std::FILE* file = std::fopen(input, "rb");
  if (!file) {
    std::fprintf(stderr, "jpeg_to_png: cannot open the source image %s; it comes with the Debian package %s "
                 "(apt-get install %s)\n", input, package, package);
    return 1;
  }
  Image image;
  std::string message;
  const bool decoded = decode_jpeg(file, image, message);
  std::fclose(file);
  if (!decoded) {
    std::fprintf(stderr, "jpeg_to_png: cannot decode %s: %s\n", input, message.c_str());
    return 1;
  }
  if (!encode_png(output, image, message)) {
    std::fprintf(stderr, "jpeg_to_png: cannot write %s: %s\n", output, message.c_str());
    std::remove(output);
    return 1;
  }
  return 0;
}
