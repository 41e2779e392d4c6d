// Pixel transfers between GL and memory with a known layout: rows packed byte-tight, no skipped pixels, and
// the given pixel buffer (0: client memory) on the transfer's side; a read also gets its values as they are
// (bytes in the machine's order, bits most significant first, colours unclamped). The previous state comes
// back afterwards.
#pragma once
#include <GL/glew.h>

#include <iterator>

namespace vorn::opengl {

class PixelTransfer {
 public:
  enum Direction { unpack, pack };  // unpack: memory -> GL (uploads); pack: GL -> memory (read-backs)

  PixelTransfer(Direction direction, GLuint buffer) : states_(direction == unpack ? kUnpack : kPack) {
    for (std::size_t i = 0; i < kCount; ++i) {
      glGetIntegerv(states_[i].query, &saved_[i]);
      set(states_[i], i == 0 ? static_cast<GLint>(buffer) : states_[i].value);
    }
    if (direction == pack) {
      // Uploads take bytes, which neither swapping nor bit order changes; a read of wider values would come
      // back changed by what the application left set, in a core-profile context too.
      glGetIntegerv(GL_PACK_SWAP_BYTES, &saved_swap_bytes_);
      glGetIntegerv(GL_PACK_LSB_FIRST, &saved_lsb_first_);
      glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
      glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
      glGetIntegerv(GL_CLAMP_READ_COLOR, &saved_clamp_);
      glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    }
  }
  ~PixelTransfer() {
    for (std::size_t i = 0; i < kCount; ++i) set(states_[i], saved_[i]);
    if (states_ == kPack) {
      glPixelStorei(GL_PACK_SWAP_BYTES, saved_swap_bytes_);
      glPixelStorei(GL_PACK_LSB_FIRST, saved_lsb_first_);
      glClampColor(GL_CLAMP_READ_COLOR, static_cast<GLenum>(saved_clamp_));
    }
  }
  PixelTransfer(const PixelTransfer&) = delete;
  PixelTransfer& operator=(const PixelTransfer&) = delete;

 private:
  struct State {
    GLenum query;   // the buffer binding comes first
    GLenum target;  // its binding target; 0 for pixel-store parameters
    GLint value;
  };
  static constexpr std::size_t kCount = 7;
  static constexpr State kUnpack[kCount] = {
      {GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER, 0}, {GL_UNPACK_ALIGNMENT, 0, 1},
      {GL_UNPACK_ROW_LENGTH, 0, 0}, {GL_UNPACK_IMAGE_HEIGHT, 0, 0}, {GL_UNPACK_SKIP_PIXELS, 0, 0},
      {GL_UNPACK_SKIP_ROWS, 0, 0}, {GL_UNPACK_SKIP_IMAGES, 0, 0}};
  static constexpr State kPack[kCount] = {
      {GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER, 0}, {GL_PACK_ALIGNMENT, 0, 1},
      {GL_PACK_ROW_LENGTH, 0, 0}, {GL_PACK_IMAGE_HEIGHT, 0, 0}, {GL_PACK_SKIP_PIXELS, 0, 0},
      {GL_PACK_SKIP_ROWS, 0, 0}, {GL_PACK_SKIP_IMAGES, 0, 0}};

  static void set(const State& state, GLint value) {
    if (state.target != 0) {
      glBindBuffer(state.target, static_cast<GLuint>(value));
    } else {
      glPixelStorei(state.query, value);
    }
  }

  const State* states_;
  GLint saved_[kCount];
  GLint saved_swap_bytes_ = GL_FALSE;
  GLint saved_lsb_first_ = GL_FALSE;
  GLint saved_clamp_ = GL_FIXED_ONLY;
};

}  // namespace vorn::opengl
