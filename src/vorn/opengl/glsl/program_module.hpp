// What the source files of vorn.opengl.glsl.program share: what the module binds at load, its constant
// strings, and the bodies of Program's typed operations. Not for other modules.
#pragma once
#include <Python.h>

#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/shader.hpp"
#include "vorn/opengl/glsl/uniform.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/runtime/module.hpp"

namespace vorn::opengl::glsl::program_module {

inline constexpr const char* program_name = "vorn.opengl.glsl.program.Program";

// Bound at load.
inline vorn::ImportedClass<ShaderTable> shader_class;
inline vorn::ImportedClass<UniformTable> uniform_class;
inline vorn::ImportedClass<UniformBlockTable> uniform_block_class;
inline PyTypeObject* shader_attribute_class = nullptr;
inline CreateUniformFromType create_uniform_from_type = nullptr;
inline TrackUniformWrites track_uniform_writes = nullptr;
inline UntrackUniformWrites untrack_uniform_writes = nullptr;
inline RestoreUniformValues restore_uniform_values = nullptr;
inline CarryUniformValues carry_uniform_values = nullptr;
inline RefreshUniformValues refresh_uniform_values = nullptr;
inline CreateUniformBlockMember create_uniform_block_member = nullptr;
inline PyObject* (*value_labels)(GLenum value, int skip_override) = nullptr;
inline ShaderSource shader_source = nullptr;

// Builtins the module uses, looked up once at load.
inline PyObject* builtin_print = nullptr;
inline PyObject* builtin_exception = nullptr;

// Constant strings (created by the module's string table).
inline PyObject* str_vertex_shader_file;
inline PyObject* str_fragment_shader_file;
inline PyObject* str_geometry_shader_file;
inline PyObject* str_program;
inline PyObject* str_parameter;
inline PyObject* str_clean;
inline PyObject* str_bind;
inline PyObject* str_load_shader_programs;
inline PyObject* str_link_shader_programs;
inline PyObject* str_process_error_info;
inline PyObject* str_create_attribute_map;
inline PyObject* str_create_uniform_map;
inline PyObject* str_create_uniform_block_map;
inline PyObject* str_print_program_uniforms;
inline PyObject* str_print_program_attributes;
inline PyObject* str_logger;
inline PyObject* str_logging;
inline PyObject* str_resource;
inline PyObject* str_glsl_exception;
inline PyObject* str_get_child;
inline PyObject* str_get_logger;
inline PyObject* str_get_shader_path;
inline PyObject* str_class;
inline PyObject* str_name;
inline PyObject* str_values;
inline PyObject* str_format;
inline PyObject* str_newline;
inline PyObject* str_file_line;      // '  File "{0}"'
inline PyObject* str_vertex_info;
inline PyObject* str_fragment_info;
inline PyObject* str_geometry_info;
inline PyObject* str_link_info;
inline PyObject* str_unlinked_line;  // the report line of a failed link that left no log
// Stage enumerations handed to Shader.
inline PyObject* int_vertex_shader;
inline PyObject* int_fragment_shader;
inline PyObject* int_geometry_shader;

// A module-level name: the module's own attribute, else a builtin; NameError when neither exists. New
// reference.
PyObject* module_global(PyObject* name);

// The functions below report errors as -1 (or null) with an exception pending; the operations of
// program.cpp that call them add the traceback entries.

// GL program queries (program_introspection.cpp). Without GL entry points the value is 0.
GLint program_parameter(GLuint program, GLenum parameter);
// The program's info log as a str. New reference.
PyObject* read_info_log(GLuint program);
// Fill Program's three maps from the linked program.
int fill_attribute_map(ProgramObject* self);
int fill_uniform_map(ProgramObject* self);
int fill_uniform_block_map(ProgramObject* self);
// Print one line per active uniform or attribute: name, GL type, type name.
int print_uniforms(ProgramObject* self);
int print_attributes(ProgramObject* self);

// Shared programs (program_sharing.cpp). A Program whose class makes, links and binds its stages with the
// built-in operations shares the GL program of the Programs built from the same stages (file names and
// sources, includes expanded) in the current context; the last owner deletes it.

// The shared program a Program of `self`'s file names would link now, or null (also when the stages cannot
// be read: the construction then reports why). -1 only for an error that must not be put aside (one that is
// no Exception, such as KeyboardInterrupt), pending.
int find_shared_program(ProgramObject* self, SharedProgram*& found);
// Makes `self`, which has no GL program yet, an owner of `shared`: its gl_id and its stages.
void adopt_shared_program(ProgramObject* self, SharedProgram* shared);
// Offers the program `self` linked from its built-in stages to the Programs built later, if it linked
// without a message; otherwise, or when anything fails, it stays `self`'s own.
void share_program(ProgramObject* self);
// Before a relink: gives `self` a GL program of its own, leaving the shared one to its other owners (its
// uniforms follow it). Needs GL.
void unshare_program(ProgramObject* self);
// On destruction: gives up `self`'s GL program, deleted with its last owner.
void release_program(ProgramObject* self);
// On making `self` current: the shared program gets back, for each uniform of `self` that wrote to it, the
// value written through `self` where another owner's uniform wrote since, and for each that never wrote,
// its value at link time where another's stands. Needs GL.
void restore_own_values(ProgramObject* self);
// Before the uniform map of `self` is made again: what its uniforms set stays its own value where the new
// uniforms set nothing, as a program of its own keeps it. No GL calls.
void carry_own_values(ProgramObject* self);
// Points the uniforms of `self` that write to program `from` at program `to`.
void retarget_uniforms(ProgramObject* self, GLuint from, GLuint to);

// The link-error report (program_report.cpp): 0 when `log` is empty and the program linked, else -1 with
// the report raised and `has_errors` set.
int report_link_errors(ProgramObject* self, PyObject* log);

}  // namespace vorn::opengl::glsl::program_module
