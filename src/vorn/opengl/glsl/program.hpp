// vorn.opengl.glsl.program: Program, a GL program linked from a vertex, a fragment and an optional
// geometry shader, with the linked program's attributes, uniforms and uniform blocks mapped by name.
// Every drawing module imports the class; they use its construction, `uniforms` and `uniform_blocks`.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::opengl::glsl {

struct ProgramObject;
// A linked GL program that Programs built from the same stages share (program_sharing.cpp).
struct SharedProgram;

// Every slot returns None, or null with an exception pending.
struct ProgramTable {
  PyObject* (*clean)(ProgramObject* self, int skip_override);                     // slot 0
  PyObject* (*bind)(ProgramObject* self, int skip_override);                      // slot 1
  PyObject* (*load_shader_programs)(ProgramObject* self, int skip_override);      // slot 2
  PyObject* (*link_shader_programs)(ProgramObject* self, int skip_override);      // slot 3
  PyObject* (*process_error_info)(ProgramObject* self, int skip_override);        // slot 4
  PyObject* (*create_attribute_map)(ProgramObject* self, int skip_override);      // slot 5
  PyObject* (*create_uniform_map)(ProgramObject* self, int skip_override);        // slot 6
  PyObject* (*create_uniform_block_map)(ProgramObject* self, int skip_override);  // slot 7
  PyObject* (*print_program_uniforms)(ProgramObject* self, int skip_override);    // slot 8
  PyObject* (*print_program_attributes)(ProgramObject* self, int skip_override);  // slot 9
};

// Program(vertex_shader_file, fragment_shader_file, geometry_shader_file).
struct ProgramObject {
  PyObject_HEAD
  const ProgramTable* table;
  GLuint gl_id;                    // the GL program object, deleted with its last owner
  vorn::gl::ContextTag gl_context; // the context that made gl_id while it is this Program's own; else 0
  PyObject* vertex_shader_file;    // str or None
  PyObject* fragment_shader_file;  // str or None
  PyObject* geometry_shader_file;  // str or None; None or "" means no geometry stage
  PyObject* vertex_shader;         // Shader or None
  PyObject* fragment_shader;       // Shader or None
  PyObject* geometry_shader;       // Shader or None
  PyObject* uniforms;              // dict: name -> uniform of the default block
  PyObject* uniform_blocks;        // dict: name -> UniformBlock, block i bound to binding point i
  PyObject* attributes;            // dict: name -> ShaderAttribute
  std::int32_t has_errors;         // boolean: a non-empty info log was read
  PyObject* errors;                // list
  PyObject* logger;                // child of the module's logger, named after the class
  SharedProgram* shared;           // the share of gl_id this Program holds; null while gl_id is its own
};

// Exported as "get_program_parameter" and "get_program_info_log" (signature texts in names.hpp).
using GetProgramParameter = GLint (*)(GLuint program, GLenum parameter, int skip_override);
using GetProgramInfoLog = PyObject* (*)(GLuint program, int skip_override);

}  // namespace vorn::opengl::glsl
