// vorn.opengl.glsl.shader: one compiled shader stage, read from the package's shader data, and the
// registry of include texts that shader sources pull in with `#include "name"`.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::opengl::glsl {

struct ShaderObject;

// Shader has no typed operations yet; the table is published so importers can fetch it.
struct ShaderTable {};

// Shader(file_name, shader_type). The instance owns `gl_id` and deletes it when destroyed.
struct ShaderObject {
  PyObject_HEAD
  const ShaderTable* table;
  GLuint gl_id;         // the compiled GL shader object a Program attaches
  GLenum shader_type;   // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, ...
  PyObject* file_name;  // str: the relative name as given ("cone\cone_vs.glsl")
  PyObject* path;       // str: the file it was read from
  PyObject* source;     // bytes: the source compiled, includes expanded
  vorn::gl::ContextTag gl_context;  // the context that made gl_id, where it is deleted
};

// Exported as "shader_source": the source a Shader of `file_name` would compile now, the file read anew
// and its includes expanded, as bytes. New reference, or null with an exception pending.
using ShaderSource = PyObject* (*)(PyObject* file_name, int skip_override);

// GlslReferenceInclude: only class-level methods (add_include_text); instances carry nothing.
struct GlslReferenceIncludeObject {
  PyObject_HEAD
};

}  // namespace vorn::opengl::glsl
