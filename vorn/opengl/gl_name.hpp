// Owning GL names: one owner per GL object, move-only. A name adopted from elsewhere is never deleted.
#pragma once
#include <GL/glew.h>

#include <utility>

#include "vorn/runtime/gl.hpp"

namespace vorn::gl {

template <void (*Delete)(GLuint)>
class Name {
 public:
  Name() noexcept = default;
  // A name this owner created and deletes.
  static Name own(GLuint id) noexcept { return Name(id, true); }
  // A name that belongs to someone else.
  static Name adopt(GLuint id) noexcept { return Name(id, false); }

  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  Name(Name&& other) noexcept : id_(std::exchange(other.id_, 0)), owned_(std::exchange(other.owned_, false)) {}
  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  ~Name() { reset(); }

  GLuint get() const noexcept { return id_; }
  bool owned() const noexcept { return owned_; }
  // Hands the name to the caller, who deletes it.
  [[nodiscard]] GLuint release() noexcept {
    owned_ = false;
    return std::exchange(id_, 0);
  }
  // Deletes an owned name; never calls GL without loaded entry points.
  void reset() noexcept {
    if (owned_ && id_ != 0 && gl_available()) Delete(id_);
    id_ = 0;
    owned_ = false;
  }

 private:
  Name(GLuint id, bool owned) noexcept : id_(id), owned_(owned) {}
  GLuint id_ = 0;
  bool owned_ = false;
};

inline void delete_buffer(GLuint id) { glDeleteBuffers(1, &id); }
inline void delete_texture(GLuint id) { glDeleteTextures(1, &id); }
inline void delete_vertex_array(GLuint id) { glDeleteVertexArrays(1, &id); }
inline void delete_framebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
inline void delete_sampler(GLuint id) { glDeleteSamplers(1, &id); }
inline void delete_shader(GLuint id) { glDeleteShader(id); }
// Deleting a program also detaches its shaders, which frees those already deleted.
inline void delete_program(GLuint id) { glDeleteProgram(id); }

using Buffer = Name<delete_buffer>;
using Texture = Name<delete_texture>;
using VertexArray = Name<delete_vertex_array>;
using Framebuffer = Name<delete_framebuffer>;
using Sampler = Name<delete_sampler>;
using Shader = Name<delete_shader>;
using Program = Name<delete_program>;

// New GL objects (glCreate*: the object exists at once, ready for direct state access).
inline Buffer create_buffer() {
  GLuint id = 0;
  glCreateBuffers(1, &id);
  return Buffer::own(id);
}
inline Texture create_texture(GLenum target) {
  GLuint id = 0;
  glCreateTextures(target, 1, &id);
  return Texture::own(id);
}
inline VertexArray create_vertex_array() {
  GLuint id = 0;
  glCreateVertexArrays(1, &id);
  return VertexArray::own(id);
}
inline Framebuffer create_framebuffer() {
  GLuint id = 0;
  glCreateFramebuffers(1, &id);
  return Framebuffer::own(id);
}
inline Sampler create_sampler() {
  GLuint id = 0;
  glCreateSamplers(1, &id);
  return Sampler::own(id);
}

}  // namespace vorn::gl
