// The one way the package gives a GL buffer new storage (glNamedBufferData) and reports what GL refused: a
// refusal raises, naming the buffer's owner and what it was storing, and leaves no GL error behind.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdarg>

#include "vorn/opengl/gl_refusal.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {

// The buffer bound to `binding` (GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING, ...).
inline GLuint bound_buffer(GLenum binding) {
  GLint name = 0;
  glGetIntegerv(binding, &name);
  return static_cast<GLuint>(name);
}

// Gives `buffer` `bytes` of storage holding `data` (undefined where null) for `usage`. Errors earlier calls
// left are drained first and none is left behind. On a refusal MemoryError (RuntimeError for a GL error other
// than running out of memory) says "<owner>.<operation>: GL could not allocate <bytes> bytes for <what>"
// (`what_format` and what follows, as for PyUnicode_FromFormat; no ".<operation>" when it is null) and that
// the buffer holds nothing: GL lets its earlier storage go before it asks for the new one, and keeping the
// contents aside would take their size again, refusing uploads that fit. 0, or -1 with the error pending.
inline int store_buffer(GLuint buffer, GLsizeiptr bytes, const void* data, GLenum usage, const char* owner,
                        const char* operation, const char* what_format, ...) {
  GlErrorCheck check;
  glNamedBufferData(buffer, bytes, data, usage);
  const GLenum error = check.error();
  if (error == GL_NO_ERROR) return 0;
  va_list arguments;
  va_start(arguments, what_format);
  const Ref what = Ref::steal(PyUnicode_FromFormatV(what_format, arguments));
  va_end(arguments);
  if (!what) return -1;
  return raise_gl_refusal(error, "%s%s%s: GL could not allocate %zd bytes for %U (%s); the buffer holds nothing",
                          owner, operation ? "." : "", operation ? operation : "", static_cast<Py_ssize_t>(bytes),
                          what.get(), RefusalCause(error).c_str());
}

}  // namespace vorn::opengl
