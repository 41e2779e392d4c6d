// Names and signature texts shared by every module of the package. Exporters and importers must agree on
// each text byte for byte, so they live here and nowhere else.
#pragma once

namespace vorn::names {

// Module attribute holding a module's table of exported native functions and variables.
inline constexpr const char* export_table = "__vorn_capi__";
// Class-dictionary key under which a class publishes its typed-operation table.
inline constexpr const char* operation_table = "__vorn_vtable__";
// Module (registered in sys.modules) holding settings shared by all modules of the package.
inline constexpr const char* runtime_settings = "_vorn_runtime";

}  // namespace vorn::names

namespace vorn::signatures {

// An exported object variable: the capsule carries the variable's address.
inline constexpr const char* object_variable = "PyObject *";
// tensik.double_single.to_double_single3(Vector3 vector, skip_override) -> double_single3 by value
inline constexpr const char* to_double_single3 = "double_single3 (Vector3Object *, int)";
// tensik.double_single.to_matrix4ds(Matrix4 matrix, skip_override) -> new Matrix4ds reference
inline constexpr const char* to_matrix4ds = "PyObject *(Matrix4Object *, int)";
// vorn.opengl.value_labels.value_labels(GLenum, skip_override)
inline constexpr const char* value_labels = "PyObject *(GLenum, int)";
// vorn.opengl.glsl.program.get_program_parameter(GLuint program, GLenum parameter, skip_override)
inline constexpr const char* get_program_parameter = "GLint (GLuint, GLenum, int)";
// vorn.opengl.glsl.program.get_program_info_log(GLuint program, skip_override)
inline constexpr const char* get_program_info_log = "PyObject *(GLuint, int)";

// vorn.opengl.glsl.glsl_message.create_glsl_message_from_string(log_line, file_name, include_names,
//     skip_override)
inline constexpr const char* create_glsl_message_from_string =
    "PyObject *(PyObject *, PyObject *, PyObject *, int)";
// vorn.opengl.glsl.shader.shader_source(file_name, skip_override) -> new bytes reference
inline constexpr const char* shader_source = "PyObject *(PyObject *, int)";
// vorn.opengl.glsl.uniform.create_uniform_from_type(name, GLuint location, GLenum gl_type, skip_override)
inline constexpr const char* create_uniform_from_type = "PyObject *(PyObject *, GLuint, GLenum, int)";
// vorn.opengl.glsl.uniform.track_uniform_writes(GLuint program, uniforms, skip_override) and
// untrack_uniform_writes(linked, skip_override)
inline constexpr const char* track_uniform_writes = "LinkedValues *(GLuint, PyObject *, int)";
inline constexpr const char* untrack_uniform_writes = "void (LinkedValues *, int)";
// vorn.opengl.glsl.uniform.restore_uniform_values(linked, uniforms, skip_override),
// carry_uniform_values(values, uniforms, skip_override) and refresh_uniform_values(GLuint program, uniforms,
// skip_override)
inline constexpr const char* restore_uniform_values = "void (const LinkedValues *, PyObject *, int)";
inline constexpr const char* carry_uniform_values = "LinkedValues *(const LinkedValues *, PyObject *, int)";
inline constexpr const char* refresh_uniform_values = "void (GLuint, PyObject *, int)";
// vorn.opengl.glsl.uniform_block.create_uniform_block_member(name, GLenum gl_type, GLint offset, GLint size,
//     GLint array_stride, GLint matrix_stride, GLint row_major, skip_override)
inline constexpr const char* create_uniform_block_member =
    "PyObject *(PyObject *, GLenum, GLint, GLint, GLint, GLint, GLint, int)";

}  // namespace vorn::signatures
