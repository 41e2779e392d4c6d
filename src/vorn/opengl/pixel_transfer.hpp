// Pixel transfers between GL and memory with a known layout: rows packed byte-tight, no skipped pixels, and
// the given pixel buffer (0: client memory) on the transfer's side. The previous state comes back afterwards.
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
  }
  ~PixelTransfer() {
    for (std::size_t i = 0; i < kCount; ++i) set(states_[i], saved_[i]);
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
};

}  // namespace vorn::opengl
