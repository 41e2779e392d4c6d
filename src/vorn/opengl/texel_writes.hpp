// The one way the package writes RGBA texels into a texture and makes its mipmap levels: callers check the GL
// error around the writes and the levels made from them (vorn::GlErrorCheck), and raise it with
// raise_gl_refusal (gl_refusal.hpp), so that no refusal is left pending or taken for success.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorn/opengl/gl_refusal.hpp"
#include "vorn/opengl/pixel_transfer.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/gl_contexts.hpp"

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

// Making mipmap levels (glGenerateTextureMipmap) needs memory beside the levels: a software renderer compiles
// code for it, and when memory runs out in the middle of that it crashes or leaves the levels empty without an
// error. llvmpipe compiles once per context and kind of texture (its target and whether its sides are powers
// of two): measured, the first time in a context takes some 3.3 MB, another kind there some 0.5 MB, and a kind
// made before nothing. The levels are therefore made only while that much is free (level_making_memory,
// new_kind_memory), and the levels' own storage besides when the texture lacks it (storage made level by level,
// as glTexImage2D makes it: the driver allocates the whole chain anew before it compiles). Storage alone GL
// refuses itself, with GL_OUT_OF_MEMORY.

// Whether `bytes` more are free under both the address-space and the data limit (RLIMIT_AS, RLIMIT_DATA): a
// private writable mapping counts against each. Its pages are never touched, so asking takes no memory.
inline bool bytes_free(std::size_t bytes) {
  if (bytes == 0) return true;
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

// The kind of level making the driver compiles code for, in the current context.
struct LevelMaking {
  gl::ContextTag context;
  GLenum target;
  bool power_of_two_width, power_of_two_height;

  LevelMaking(GLuint texture, GLenum target) : context(gl::current_context()), target(target) {
    GLint width = 0, height = 0;
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
    power_of_two_width = std::has_single_bit(static_cast<unsigned>(width));
    power_of_two_height = std::has_single_bit(static_cast<unsigned>(height));
  }
  bool operator==(const LevelMaking&) const = default;
};

// The kinds of level making done in this module, the latest few: a kind that dropped out counts as new again.
class LevelMakingsDone {
 public:
  static LevelMakingsDone& instance() {
    static LevelMakingsDone done;
    return done;
  }
  bool kind_seen(const LevelMaking& kind) const { return std::find(done_.begin(), done_.end(), kind) != done_.end(); }
  bool context_seen(gl::ContextTag context) const {
    return std::any_of(done_.begin(), done_.end(),
                       [&](const std::optional<LevelMaking>& done) { return done && done->context == context; });
  }
  // A context the package cannot tell from others is never taken for one that made levels before.
  void note(const LevelMaking& kind) {
    if (kind.context == 0 || kind.context == gl::untracked_context || kind_seen(kind)) return;
    done_[next_++ % done_.size()] = kind;
  }

 private:
  LevelMakingsDone() : done_{} {}
  std::array<std::optional<LevelMaking>, 32> done_;
  std::size_t next_ = 0;
};

// The memory, beside what GL refuses itself, that making the levels of `texture` (of `kind`) may take, its first
// level (every layer) being `level0_bytes`.
inline std::size_t level_making_need(GLuint texture, const LevelMaking& kind, std::size_t level0_bytes) {
  const LevelMakingsDone& done = LevelMakingsDone::instance();
  if (done.kind_seen(kind)) return 0;
  GLint immutable = GL_FALSE;
  glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
  const std::size_t chain = immutable ? 0 : level0_bytes / 3 * 4;
  return chain + (done.context_seen(kind.context) ? new_kind_memory : level_making_memory);
}

// Whether some kind of level making may start in the current context now (before the texture it is made for is
// known).
inline bool room_to_start_making_levels() {
  const bool seen = LevelMakingsDone::instance().context_seen(gl::current_context());
  return bytes_free(seen ? new_kind_memory : level_making_memory);
}

// Makes the mipmap levels of `texture` (bound to `target`) from its first level, of `level0_bytes`, while
// level_making_need is free: the GL error raised since `check` began, or no_room_to_make_levels without asking GL.
inline GLenum make_levels(GLuint texture, GLenum target, std::size_t level0_bytes, GlErrorCheck& check) {
  const LevelMaking kind(texture, target);
  if (!bytes_free(level_making_need(texture, kind, level0_bytes))) {
    check.error();
    return no_room_to_make_levels;
  }
  glGenerateTextureMipmap(texture);
  const GLenum error = check.error();
  if (error == GL_NO_ERROR) LevelMakingsDone::instance().note(kind);
  return error;
}

}  // namespace vorn::opengl
