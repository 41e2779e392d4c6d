// Instances and operation tables of vorn.opengl.buffers.frame_buffer: the off-screen `FrameBuffer` with
// texture attachments, and `BackBuffer`, the context's default framebuffer as a render target.
// Render targets are at least 1 x 1; begin makes one the target and end restores what it replaced.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <cstdint>
#include <string_view>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/runtime/gl.hpp"

namespace vorn::opengl {

struct FrameBufferObject;
struct BackBufferObject;

// What begin replaced: the bound framebuffers and the viewport.
struct RenderTargetBinding {
  GLint draw_framebuffer;
  GLint read_framebuffer;
  GLint viewport[4];
  bool active;  // between begin and end
};

// Operations without a result report their errors as unraisable and never raise.
struct FrameBufferTable {
  void (*bind)(FrameBufferObject* self, int skip_override);                  // GL_FRAMEBUFFER <- this
  void (*unbind)(FrameBufferObject* self, int skip_override);                // GL_FRAMEBUFFER <- 0
  void (*add_depth_attachment)(FrameBufferObject* self, int skip_override);  // a 32-bit float depth texture
  // A colour texture, GL_COLOR_ATTACHMENT0 + k for the k-th one added; `name` is a str, unique per buffer.
  void (*add_color_attachment)(FrameBufferObject* self, PyObject* name, PyObject* parameters,
                               GLenum internal_format, GLenum format, GLenum type, int skip_override);
  void (*begin)(FrameBufferObject* self, int skip_override);  // target of the following draws, viewport set
  void (*end)(FrameBufferObject* self, int skip_override);
  // Every attachment gets storage of the new size; the Texture2D objects and their GL names stay.
  void (*resize)(FrameBufferObject* self, std::int32_t width, std::int32_t height, int skip_override);
};

// FrameBuffer(width, height). Host property `color_texture`: item 0 of color_attachments, or None.
struct FrameBufferObject {
  PyObject_HEAD
  const FrameBufferTable* table;
  PyObject* depth_texture;       // Texture2D or None
  PyObject* color_attachments;   // list of Texture2D, item k at GL_COLOR_ATTACHMENT0 + k
  PyObject* attachment_names;    // dict: colour attachment name -> Texture2D
  gl::Framebuffer framebuffer;
  std::int32_t width;
  std::int32_t height;
  RenderTargetBinding previous;
};

// The label every FrameBuffer's GL framebuffer carries: a read from a framebuffer without it reads the
// application's (or a toolkit's), which is what is bound after a FrameBuffer of another context was refused.
inline constexpr std::string_view frame_buffer_label = "vorn.opengl.buffers.frame_buffer.FrameBuffer";
// What refusing a FrameBuffer of another context leaves bound, for the messages of reads that then fail.
inline constexpr const char* refused_frame_buffer_hint =
    "FrameBuffer.bind binds no frame buffer that another GL context made: frame buffers are not shared between "
    "contexts";

// 0 when `buffer` may be used while the context known as `current` is; -1 with RuntimeError, in the name of
// `operation`, when another GL context made it: framebuffers are never shared between contexts.
inline int check_frame_buffer_context(const FrameBufferObject* buffer, gl::ContextTag current,
                                      const char* operation) {
  if (!buffer->framebuffer.made_elsewhere(current)) return 0;
  PyErr_Format(PyExc_RuntimeError,
               "%s: the frame buffer belongs to another GL context (frame buffers are not shared between contexts)",
               operation);
  return -1;
}

// Whether GL is there and `buffer` is of the current context; else false with the error pending.
inline bool frame_buffer_usable_here(const FrameBufferObject* buffer, const char* operation) {
  return require_gl() && check_frame_buffer_context(buffer, gl::current_context(), operation) == 0;
}

struct BackBufferTable {
  void (*begin)(BackBufferObject* self, int skip_override);  // framebuffer 0, viewport set
  void (*end)(BackBufferObject* self, int skip_override);
  void (*resize)(BackBufferObject* self, std::int32_t width, std::int32_t height, int skip_override);
};

// BackBuffer(width, height).
struct BackBufferObject {
  PyObject_HEAD
  const BackBufferTable* table;
  std::int32_t width;
  std::int32_t height;
  RenderTargetBinding previous;
};

}  // namespace vorn::opengl
