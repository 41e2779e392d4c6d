// Owning GL names: one owner per GL object, move-only. A name adopted from elsewhere is never deleted.
#pragma once
#include <GL/glew.h>

#include <utility>

#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::gl {

// The name and the context that made it: the name is deleted there, now or when the package next works in
// that context (vorn/runtime/gl_contexts.hpp).
template <ObjectKind Kind>
class Name {
 public:
  Name() noexcept = default;
  // A name just made in the current context, which this owner deletes.
  static Name own(GLuint id) { return Name(id, id != 0 ? current_context() : 0); }
  // A name made earlier in `context`, which this owner takes over and deletes.
  static Name own(GLuint id, ContextTag context) noexcept { return Name(id, context); }
  // A name that belongs to someone else.
  static Name adopt(GLuint id) noexcept { return Name(id, 0); }

  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  Name(Name&& other) noexcept : id_(std::exchange(other.id_, 0)), context_(std::exchange(other.context_, 0)) {}
  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
      context_ = std::exchange(other.context_, 0);
    }
    return *this;
  }
  ~Name() { reset(); }

  GLuint get() const noexcept { return id_; }
  bool owned() const noexcept { return context_ != 0; }
  // The context that made an owned name; 0 for a name not owned.
  ContextTag context() const noexcept { return context_; }
  // Whether `current` is known to be another context than the one that made the name: false where either
  // cannot be told from others (and for a name not owned).
  bool made_elsewhere(ContextTag current) const noexcept {
    return context_ != 0 && context_ != untracked_context && current != 0 && current != context_;
  }
  // Hands the name to the caller, who deletes it (in context()).
  [[nodiscard]] GLuint release() noexcept {
    context_ = 0;
    return std::exchange(id_, 0);
  }
  // Hands the name and its context to two plain members (of instance layouts that hold a bare GLuint); a
  // temporary owner, own(id, context), deletes it later.
  void release_to(GLuint& id, ContextTag& context) noexcept {
    context = context_;
    id = release();
  }
  // Deletes an owned name in the context that made it.
  void reset() noexcept {
    if (context_ != 0) delete_object(Kind, id_, context_);
    id_ = 0;
    context_ = 0;
  }

 private:
  Name(GLuint id, ContextTag context) noexcept : id_(id), context_(context) {}
  GLuint id_ = 0;
  ContextTag context_ = 0;  // the context that made it; 0 when not this owner's to delete
};

using Buffer = Name<ObjectKind::buffer>;
using Texture = Name<ObjectKind::texture>;
using VertexArray = Name<ObjectKind::vertex_array>;
using Framebuffer = Name<ObjectKind::framebuffer>;
using Sampler = Name<ObjectKind::sampler>;
using Shader = Name<ObjectKind::shader>;
using Program = Name<ObjectKind::program>;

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
