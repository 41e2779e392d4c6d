// vorn.opengl.glsl.shader_attribute: the record a Program keeps for each active vertex attribute.
#pragma once
#include <GL/glew.h>
#include <Python.h>

namespace vorn::opengl::glsl {

// ShaderAttribute(name, location, gl_type); no operation table.
struct ShaderAttributeObject {
  PyObject_HEAD
  PyObject* name;   // str
  GLint location;   // -1 when GL gives none
  GLenum gl_type;
};

}  // namespace vorn::opengl::glsl
