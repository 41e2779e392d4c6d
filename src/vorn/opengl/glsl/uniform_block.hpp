// vorn.opengl.glsl.uniform_block: a program's uniform block with its member layout, and the binding of a
// uniform buffer to the block's binding point.
#pragma once
#include <GL/glew.h>
#include <Python.h>

namespace vorn::opengl::glsl {

struct UniformBlockObject;
struct UniformBlockMemberObject;

// UniformBlockMember has no typed operations yet; the table is published so importers can fetch it.
struct UniformBlockMemberTable {};

// UniformBlockMember(name, gl_type, offset, size, array_stride, matrix_stride, row_major), as GL reports
// the member of its block.
struct UniformBlockMemberObject {
  PyObject_HEAD
  const UniformBlockMemberTable* table;
  PyObject* name;  // str
  GLenum gl_type;
  GLint offset;
  GLint size;
  GLint array_stride;
  GLint matrix_stride;
  GLint row_major;
};

struct UniformBlockTable {
  // Binds the buffer (any object with an integer `gl_id` naming a GL buffer) at `binding_index`.
  PyObject* (*bind)(UniformBlockObject* self, PyObject* uniform_buffer, int skip_override);  // slot 0
  // Appends a UniformBlockMember to `members`.
  PyObject* (*add_member)(UniformBlockObject* self, PyObject* member, int skip_override);    // slot 1
};

// UniformBlock(name, data_size, binding_index). The Program binds its block i to binding point i.
struct UniformBlockObject {
  PyObject_HEAD
  const UniformBlockTable* table;
  PyObject* name;          // str
  GLint data_size;         // bytes
  GLuint binding_index;
  PyObject* members;       // list of UniformBlockMember, in order of addition
};

// Exported as "create_uniform_block_member". New reference, or null with an exception pending.
using CreateUniformBlockMember = PyObject* (*)(PyObject* name, GLenum gl_type, GLint offset, GLint size,
                                               GLint array_stride, GLint matrix_stride, GLint row_major,
                                               int skip_override);

}  // namespace vorn::opengl::glsl
