// vorn.opengl.glsl.program: the module, its functions and the Program class with its typed operations.
// The GL queries behind the maps and printed lists are in program_introspection.cpp, the link-error
// report in program_report.cpp; errors get their traceback entries here.
#include <utility>
#include <vector>

#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/program_module.hpp"
#include "vorn/opengl/glsl/shader_attribute.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/memory.hpp"

namespace vorn::opengl::glsl::program_module {

// Looks a name up in this extension's own module dict, so Python code that rebinds a global such
// as logger is seen on the next lookup. Callers take the result with Ref::steal, so it is a new
// reference or null.
PyObject* module_global(PyObject* name) { return vorn::module_global(vorn::this_module(), name); }

}  // namespace vorn::opengl::glsl::program_module

namespace {

using namespace vorn::opengl::glsl::program_module;
using vorn::Module;
using vorn::Ref;
using vorn::opengl::glsl::ProgramObject;
using vorn::opengl::glsl::ProgramTable;
using vorn::opengl::glsl::ShaderObject;
using vorn::opengl::glsl::SharedProgram;
using P = ProgramObject;

// Destruction releases every object member in declaration order; the cycle collector leaves the three
// str names alone.
using ProgramClass = vorn::ExtensionClass<P, &P::vertex_shader_file, &P::fragment_shader_file,
                                          &P::geometry_shader_file, &P::vertex_shader, &P::fragment_shader,
                                          &P::geometry_shader, &P::uniforms, &P::uniform_blocks, &P::attributes,
                                          &P::errors, &P::logger>;
using CollectedMembers = vorn::ExtensionClass<P, &P::vertex_shader, &P::fragment_shader, &P::geometry_shader,
                                              &P::uniforms, &P::uniform_blocks, &P::attributes, &P::errors,
                                              &P::logger>;

// A ProgramObject is also a Python object, so the same address can be handed to the C API as a
// PyObject pointer.
PyObject* as_object(ProgramObject* self) { return reinterpret_cast<PyObject*>(self); }

// ---------------------------------------------------------------------------------- module functions

// Adds the entry of `name` at the current line and returns null.
#define FAIL(name)        \
  do {                    \
    VORN_TRACEBACK(name); \
    return nullptr;       \
  } while (0)

// Exported: cannot fail; a query GL rejects, or one made without GL, gives 0.
GLint get_program_parameter(GLuint program, GLenum parameter, int /*skip_override*/) {
  // skip_override is ignored because there is no method to override. program_parameter does the
  // query, and its result is returned unchanged.
  return program_parameter(program, parameter);
}

// Shared by the exported function and by its Python wrapper, so both report the same qualified
// name in tracebacks.
constexpr const char* info_log_name = "vorn.opengl.glsl.program.get_program_info_log";
PyObject* get_program_info_log(GLuint program, int /*skip_override*/) {
  // Without GL there is no program whose log could be read. Only a traceback entry is added before
  // returning null.
  if (!vorn::require_gl()) FAIL(info_log_name);
  PyObject* log = read_info_log(program);
  if (!log) FAIL(info_log_name);
  return log;
}

// Python entry point. It takes program and parameter by position or keyword, converts each to a
// 32-bit unsigned value, and returns the GLint result as a Python int.
PyObject* get_program_parameter_function(PyObject*, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.glsl.program.get_program_parameter";
  PyObject* names[] = {str_program, str_parameter};
  PyObject* values[2];
  std::uint32_t program, parameter;
  // The short-circuit order matters. A conversion is skipped once an earlier step has failed, and
  // GL is checked only after both arguments are valid, so the exception reported is the first one
  // raised.
  if (vorn::parse_arguments("get_program_parameter", args, kwargs, names, 2, values) < 0 ||
      vorn::to_uint32(values[0], "GLuint", program) < 0 || vorn::to_uint32(values[1], "GLenum", parameter) < 0 ||
      !vorn::require_gl()) {
    FAIL(name);
  }
  // A parameter GL rejects comes back as 0, not as an exception.
  return PyLong_FromLong(get_program_parameter(program, parameter, 0));
}

// Used for METH_O, so the single argument is the program name. If reading the log fails,
// get_program_info_log has already added an entry, and this adds a second one under the same name
// at a different line.
PyObject* get_program_info_log_function(PyObject*, PyObject* argument) {
  std::uint32_t program;
  if (vorn::to_uint32(argument, "GLuint", program) < 0) FAIL(info_log_name);
  PyObject* log = get_program_info_log(program, 0);
  if (!log) FAIL(info_log_name);
  return log;
}

// ------------------------------------------------------------------------------------ typed operations

// One typed operation: the slot runs the override check, then the body; the host-visible wrapper calls
// the slot with skip_override 1. Traceback entries are cached per line, so entries made by these shared
// templates carry the operation's own line.
struct Operation {
  // Points to the interned name rather than holding it, because the module fills the str_ globals
  // from its strings table only at load time.
  PyObject** name;
  const char* qualified_name;
  int line;  // where the operation is defined: the wrapper's traceback entry
  // The built-in implementation, which runs when no Python override has handled the call.
  PyObject* (*body)(ProgramObject* self);
};

// Declared ahead because slot passes the wrapper's address to the override check, while wrapper
// itself calls slot.
template <const Operation& op>
PyObject* wrapper(PyObject* self, PyObject*);

// With skip_override 0, dispatch_object gets the method name and the built-in wrapper's address,
// so it can tell a redefinition from the built-in method. When an override handled the call, its
// result is returned, and a failure gets this operation's traceback entry. Otherwise the C++ body
// runs.
template <const Operation& op>
PyObject* slot(ProgramObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(self), *op.name, reinterpret_cast<void*>(&wrapper<op>),
                                              result) == vorn::Dispatch::handled) {
    if (!result) vorn::this_module().add_traceback(op.qualified_name, op.line, op.line);
    return result;
  }
  return op.body(self);
}

// The method Python calls. It passes skip_override 1, because the call already went through
// attribute lookup, where a subclass's override would have been found first. Dispatching again
// from here, for example when an override calls the method through super(), would find that
// override again and recurse.
template <const Operation& op>
PyObject* wrapper(PyObject* self, PyObject*) {
  PyObject* result = slot<op>(ProgramClass::cast(self), 1);
  if (!result) vorn::this_module().add_traceback(op.qualified_name, op.line, op.line);
  return result;
}

// Reads a stage's GL shader name. A stage that is not a Shader (None when a subclass's loading step set
// none, or after the cycle collector cleared the program) is refused instead of being read.
int stage_name(PyObject* stage, GLuint& out) {
  // Raises the same message an attribute lookup of gl_id on the wrong object would give. Nothing
  // is read from an object whose layout is not ShaderObject.
  if (!PyObject_TypeCheck(stage, shader_class.type)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.30s'", Py_TYPE(stage)->tp_name, "gl_id");
    return -1;
  }
  out = reinterpret_cast<ShaderObject*>(stage)->gl_id;
  return 0;
}

// Detaches every shader attached to `program`: 0, or -1 with MemoryError pending.
int detach_shaders(GLuint program) {
  // count starts at 0, so a program name GL rejects leaves it there, and nothing is detached.
  GLint count = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return 0;
  std::vector<GLuint> attached;
  // allocate_or_raise wraps the resize so that a failed allocation surfaces as the MemoryError the
  // return contract promises.
  if (vorn::allocate_or_raise([&] { attached.resize(static_cast<std::size_t>(count)); }) < 0) return -1;
  GLsizei written = 0;
  glGetAttachedShaders(program, count, &written, attached.data());
  // Both bounds are checked so that a written count larger than the buffer is never used as an
  // index. The names were copied out before any detach, so detaching does not disturb the loop.
  for (GLsizei n = 0; n < written && n < count; ++n) glDetachShader(program, attached[static_cast<std::size_t>(n)]);
  return 0;
}

// Sets `member` to Shader(file_name, stage).
int make_shader(PyObject*& member, PyObject* file_name, PyObject* stage) {
  // Calls Shader(file_name, stage) with two positional arguments. stage is one of the int_*_shader
  // constants made in init_cached_constants.
  PyObject* arguments[] = {file_name, stage};
  Ref shader = Ref::steal(
      PyObject_Vectorcall(reinterpret_cast<PyObject*>(shader_class.type), arguments, 2, nullptr));
  if (!shader) return -1;
  // Replaces the member's value only after the Shader was created, so a failed creation leaves the
  // member as it was.
  vorn::assign_slot(member, shader.get());
  return 0;
}

constexpr const char* clean_name = "vorn.opengl.glsl.program.Program.clean";
// Calls clean() on every value of the uniforms dict and stops at the first one that fails.
// Uniforms cleaned before that failure stay cleaned.
PyObject* clean(ProgramObject* self) {
  Ref values = Ref::steal(PyObject_CallMethodNoArgs(self->uniforms, str_values));
  // A failed values() call leaves iterator null, so one check covers both failures.
  Ref iterator = Ref::steal(values ? PyObject_GetIter(values.get()) : nullptr);
  if (!iterator) FAIL(clean_name);
  while (Ref uniform = Ref::steal(PyIter_Next(iterator.get()))) {
    Ref result = Ref::steal(PyObject_CallMethodNoArgs(uniform.get(), str_clean));
    if (!result) FAIL(clean_name);
  }
  // PyIter_Next returns null both at the end and on error, so only a pending exception tells the
  // two apart.
  if (PyErr_Occurred()) FAIL(clean_name);
  Py_RETURN_NONE;
}
// __LINE__ records where this operation is defined. Every traceback entry the shared slot and
// wrapper templates make for clean uses this line.
constexpr Operation clean_op{&str_clean, clean_name, __LINE__, clean};

// Context.draw makes its program current through this slot too.
constexpr const char* bind_name = "vorn.opengl.glsl.program.Program.bind";
// Several Programs can share one gl_id (see initialise), so making the program current is not
// enough on its own. The two calls after glUseProgram act on this Program and its own uniforms
// map.
PyObject* bind(ProgramObject* self) {
  if (!vorn::require_gl()) FAIL(bind_name);
  glUseProgram(self->gl_id);
  restore_own_values(self);
  refresh_uniform_values(self->gl_id, self->uniforms, 0);
  Py_RETURN_NONE;
}
constexpr Operation bind_op{&str_bind, bind_name, __LINE__, bind};

constexpr const char* load_name = "vorn.opengl.glsl.program.Program._load_shader_programs";
// Vertex and fragment stages are always made. A geometry stage is made only when its file name is
// truthy, so None or "" gives none. A failure partway leaves the stages made before it in place.
PyObject* load_shader_programs(ProgramObject* self) {
  if (make_shader(self->vertex_shader, self->vertex_shader_file, int_vertex_shader) < 0) FAIL(load_name);
  if (make_shader(self->fragment_shader, self->fragment_shader_file, int_fragment_shader) < 0) FAIL(load_name);
  // PyObject_IsTrue can itself fail (-1), for example if the object's __bool__ raises.
  const int has_geometry = PyObject_IsTrue(self->geometry_shader_file);
  if (has_geometry < 0) FAIL(load_name);
  if (has_geometry &&
      make_shader(self->geometry_shader, self->geometry_shader_file, int_geometry_shader) < 0) {
    FAIL(load_name);
  }
  Py_RETURN_NONE;
}
constexpr Operation load_op{&str_load_shader_programs, load_name, __LINE__, load_shader_programs};

constexpr const char* link_name = "vorn.opengl.glsl.program.Program._link_shader_programs";
// Every stage name is read and checked before any GL call. A wrong stage member therefore fails
// without touching the program. geometry starts at 0 and is read only when a geometry stage
// exists.
PyObject* link_shader_programs(ProgramObject* self) {
  GLuint vertex, fragment, geometry = 0;
  if (stage_name(self->vertex_shader, vertex) < 0 || stage_name(self->fragment_shader, fragment) < 0) {
    FAIL(link_name);
  }
  // Tests the member itself, not the file name. It is None when loading made no geometry stage.
  const int has_geometry = PyObject_IsTrue(self->geometry_shader);
  if (has_geometry < 0 || (has_geometry && stage_name(self->geometry_shader, geometry) < 0)) FAIL(link_name);
  if (!vorn::require_gl()) FAIL(link_name);
  // A relink must not change the program that other Programs share.
  unshare_program(self);
  // A relink replaces the stages: shaders attached by an earlier link would be linked in as well (and be
  // kept alive by the program after their Shader objects are gone).
  if (detach_shaders(self->gl_id) < 0) FAIL(link_name);
  // The link status is not read here. _process_error_info, the next construction step, reads the
  // log and reports failures.
  glAttachShader(self->gl_id, vertex);
  glAttachShader(self->gl_id, fragment);
  if (has_geometry) glAttachShader(self->gl_id, geometry);
  glLinkProgram(self->gl_id);
  Py_RETURN_NONE;
}
constexpr Operation link_op{&str_link_shader_programs, link_name, __LINE__, link_shader_programs};

constexpr const char* process_name = "vorn.opengl.glsl.program.Program._process_error_info";
PyObject* process_error_info(ProgramObject* self) {
  // The program's log is read after linking, so it describes the last link. A failure either to
  // read it or to report it gets this operation's entry.
  Ref log = Ref::steal(get_program_info_log(self->gl_id, 0));
  if (!log || report_link_errors(self, log.get()) < 0) FAIL(process_name);
  Py_RETURN_NONE;
}
constexpr Operation process_error_info_op{&str_process_error_info, process_name, __LINE__, process_error_info};

// The maps and printed lists; a step that fails gets the operation's entry at `line`.
PyObject* gl_step(ProgramObject* self, int (*step)(ProgramObject*), const char* qualified_name, int line) {
  // GL is checked before each step because these operations can also be called from Python at any
  // time, not only during construction.
  if (!vorn::require_gl() || step(self) < 0) {
    vorn::this_module().add_traceback(qualified_name, line, line);
    return nullptr;
  }
  Py_RETURN_NONE;
}

constexpr const char* attribute_map_name = "vorn.opengl.glsl.program.Program._create_attribute_map";
PyObject* create_attribute_map(ProgramObject* self) {
  // __LINE__ here is the body's own line, so a failed step's entry points into this function. The
  // Operation below records the definition line that the wrapper and slot use.
  return gl_step(self, fill_attribute_map, attribute_map_name, __LINE__);
}
constexpr Operation attribute_map_op{&str_create_attribute_map, attribute_map_name, __LINE__, create_attribute_map};

constexpr const char* uniform_map_name = "vorn.opengl.glsl.program.Program._create_uniform_map";
PyObject* create_uniform_map(ProgramObject* self) {
  // carry_own_values runs before the map is filled, and even when GL is missing, because it comes
  // before gl_step's checks.
  carry_own_values(self);
  return gl_step(self, fill_uniform_map, uniform_map_name, __LINE__);
}
constexpr Operation uniform_map_op{&str_create_uniform_map, uniform_map_name, __LINE__, create_uniform_map};

constexpr const char* uniform_block_map_name = "vorn.opengl.glsl.program.Program._create_uniform_block_map";
PyObject* create_uniform_block_map(ProgramObject* self) {
  return gl_step(self, fill_uniform_block_map, uniform_block_map_name, __LINE__);
}
constexpr Operation uniform_block_map_op{&str_create_uniform_block_map, uniform_block_map_name, __LINE__,
                                         create_uniform_block_map};

constexpr const char* print_uniforms_name = "vorn.opengl.glsl.program.Program.print_program_uniforms";
PyObject* print_program_uniforms(ProgramObject* self) {
  return gl_step(self, print_uniforms, print_uniforms_name, __LINE__);
}
constexpr Operation print_uniforms_op{&str_print_program_uniforms, print_uniforms_name, __LINE__,
                                      print_program_uniforms};

constexpr const char* print_attributes_name = "vorn.opengl.glsl.program.Program.print_program_attributes";
PyObject* print_program_attributes(ProgramObject* self) {
  return gl_step(self, print_attributes, print_attributes_name, __LINE__);
}
constexpr Operation print_attributes_op{&str_print_program_attributes, print_attributes_name, __LINE__,
                                        print_program_attributes};

// Aggregate-initialised by position, so the order must match the member order of ProgramTable.
// initialise reaches these slots through self->table by member pointer.
const ProgramTable program_table = {
    slot<clean_op>,
    slot<bind_op>,
    slot<load_op>,
    slot<link_op>,
    slot<process_error_info_op>,
    slot<attribute_map_op>,
    slot<uniform_map_op>,
    slot<uniform_block_map_op>,
    slot<print_uniforms_op>,
    slot<print_attributes_op>,
};

// --------------------------------------------------------------------------------------- construction

constexpr const char* cinit_name = "vorn.opengl.glsl.program.Program.__cinit__";

// Whether the instance's class makes its stages, links them and binds its blocks with the built-in
// operations: only then do equal stages give equal GL programs, which Programs may share. -1 with an
// exception pending.
int builds_shareable(ProgramObject* self) {
  // Instances of exactly Program run only the built-in operations, so no override lookup is
  // needed.
  if (Py_IS_TYPE(as_object(self), &ProgramClass::type)) return 1;
  // Only these three are checked. A redefinition of any of them makes the instance non-shareable,
  // while redefining the other operations leaves sharing possible.
  const std::pair<PyObject*, void*> operations[] = {
      {str_load_shader_programs, reinterpret_cast<void*>(&wrapper<load_op>)},
      {str_link_shader_programs, reinterpret_cast<void*>(&wrapper<link_op>)},
      {str_create_uniform_block_map, reinterpret_cast<void*>(&wrapper<uniform_block_map_op>)},
  };
  for (const auto& [name, own_wrapper] : operations) {
    // A new reference means the class redefines the method. Null with no pending exception means
    // it does not, so the next name is checked.
    Ref redefined = Ref::steal(vorn::find_override(as_object(self), name, own_wrapper));
    if (redefined) return 0;
    if (PyErr_Occurred()) return -1;
  }
  return 1;
}

// A new container for a member that starts as None.
int set_new(PyObject*& member, PyObject* created) {
  // Takes ownership of created even when it is null. A constructor call can be passed in directly,
  // and its failure comes back as -1 with its exception still pending.
  Ref object = Ref::steal(created);
  if (!object) return -1;
  vorn::assign_slot(member, object.get());
  return 0;
}

// Runs the steps of construction in order: parse arguments, make the child logger, store the file
// names, check GL, then either adopt a shared program or create one. After that it makes the
// containers, runs the six build steps and finally publishes the program for sharing. An early
// return leaves whatever members were already set.
int initialise(ProgramObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_vertex_shader_file, str_fragment_shader_file, str_geometry_shader_file};
  PyObject* values[3];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  // The child logger carries the class name: "vorn.opengl.glsl.program.Program" for Program itself.
  Ref module_logger = Ref::steal(module_global(str_logger));
  // Reads __class__ through Python, so a subclass gets its own name. For a subclass named
  // MyProgram, getChild gives "vorn.opengl.glsl.program.MyProgram" when the module logger is named
  // after the module.
  Ref type = Ref::steal(PyObject_GetAttr(as_object(self), str_class));
  Ref type_name = Ref::steal(type ? PyObject_GetAttr(type.get(), str_name) : nullptr);
  if (!module_logger || !type_name ||
      set_new(self->logger, PyObject_CallMethodOneArg(module_logger.get(), str_get_child, type_name.get())) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  PyObject** files[] = {&self->vertex_shader_file, &self->fragment_shader_file, &self->geometry_shader_file};
  for (int n = 0; n < 3; ++n) {
    // Each file name must be str or None. If a later one fails the check, the earlier ones stay
    // assigned.
    if (vorn::check_str_or_none(values[n]) < 0) {
      VORN_TRACEBACK(cinit_name);
      return -1;
    }
    vorn::assign_slot(*files[n], values[n]);
  }
  // GL is needed from here on, whether the program is adopted or created.
  if (!vorn::require_gl()) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  SharedProgram* shared = nullptr;
  const int shareable = builds_shareable(self);
  // A class that redefines a sharing-relevant operation never looks up a shared program, so shared
  // stays null and a new GL program is created.
  if (shareable < 0 || (shareable && find_shared_program(self, shared) < 0)) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  if (shared) {
    adopt_shared_program(self, shared);
  } else {
    // The new GL name and its context go into gl_id and gl_context. destroy_native, set in
    // init_classes, handles them later, even after a failed construction.
    vorn::gl::Program::own(glCreateProgram()).release_to(self->gl_id, self->gl_context);
  }
  // Fresh dicts and a list replace the initial None, before any of the build steps that fill them.
  if (set_new(self->uniforms, PyDict_New()) < 0 || set_new(self->uniform_blocks, PyDict_New()) < 0 ||
      set_new(self->attributes, PyDict_New()) < 0 || set_new(self->errors, PyList_New(0)) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  // Cleared before the build steps run, among them _process_error_info, which reports the link
  // result.
  self->has_errors = 0;
  // Through the table with the override check on, so a Python subclass takes part in construction.
  decltype(&ProgramTable::clean) steps[] = {
      &ProgramTable::load_shader_programs, &ProgramTable::link_shader_programs,
      &ProgramTable::process_error_info,   &ProgramTable::create_attribute_map,
      &ProgramTable::create_uniform_map,   &ProgramTable::create_uniform_block_map,
  };
  for (auto step : steps) {
    // A shared program was made and linked from the same stages by these very operations.
    if (shared && (step == &ProgramTable::load_shader_programs || step == &ProgramTable::link_shader_programs)) {
      continue;
    }
    // Called through self->table with skip_override 0, so a Python subclass that defines, say,
    // _create_uniform_map has its own method run here. Any step that fails aborts construction.
    Ref result = Ref::steal((self->table->*step)(self, 0));
    if (!result) {
      VORN_TRACEBACK(cinit_name);
      return -1;
    }
  }
  // Published only after all six steps have succeeded, so a construction that fails never becomes
  // a shared program. An adopted program is not published again.
  if (shareable && !shared) share_program(self);
  return 0;
}

// --------------------------------------------------------------------------------------------- class

PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(ProgramClass::cast(self)->gl_id); }
// Each getter returns a new reference to the member. There is no setter, so the attributes cannot
// be rebound from Python, though the dicts and the list can still be changed.
PyObject* get_uniforms(PyObject* self, void*) { return Py_NewRef(ProgramClass::cast(self)->uniforms); }
PyObject* get_uniform_blocks(PyObject* self, void*) { return Py_NewRef(ProgramClass::cast(self)->uniform_blocks); }
PyObject* get_has_errors(PyObject* self, void*) { return PyBool_FromLong(ProgramClass::cast(self)->has_errors); }
PyObject* get_errors(PyObject* self, void*) { return Py_NewRef(ProgramClass::cast(self)->errors); }

// The Python names here must match the strings bound to str_clean, str_bind and the others, since
// slot looks overrides up under those strings.
PyMethodDef program_methods[] = {
    {"clean", wrapper<clean_op>, METH_NOARGS, "Program.clean(self)"},
    {"bind", wrapper<bind_op>, METH_NOARGS, "Program.bind(self)"},
    {"_load_shader_programs", wrapper<load_op>, METH_NOARGS, "Program._load_shader_programs(self)"},
    {"_link_shader_programs", wrapper<link_op>, METH_NOARGS, "Program._link_shader_programs(self)"},
    {"_process_error_info", wrapper<process_error_info_op>, METH_NOARGS, "Program._process_error_info(self)"},
    {"_create_attribute_map", wrapper<attribute_map_op>, METH_NOARGS, "Program._create_attribute_map(self)"},
    {"_create_uniform_map", wrapper<uniform_map_op>, METH_NOARGS, "Program._create_uniform_map(self)"},
    {"_create_uniform_block_map", wrapper<uniform_block_map_op>, METH_NOARGS,
     "Program._create_uniform_block_map(self)"},
    {"print_program_uniforms", wrapper<print_uniforms_op>, METH_NOARGS, "Program.print_program_uniforms(self)"},
    {"print_program_attributes", wrapper<print_attributes_op>, METH_NOARGS,
     "Program.print_program_attributes(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef program_properties[] = {
    {"gl_id", get_gl_id, nullptr, nullptr, nullptr},
    {"uniforms", get_uniforms, nullptr, nullptr, nullptr},
    {"uniform_blocks", get_uniform_blocks, nullptr, nullptr, nullptr},
    {"has_errors", get_has_errors, nullptr, nullptr, nullptr},
    {"errors", get_errors, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Uniforms can outlive their program (an application may keep one): once the program goes they keep
// their values instead of writing to a GL name that no longer is this program (or is the program of other
// Programs, which set their own values).
void forget_uniforms(ProgramObject* self) { retarget_uniforms(self, self->gl_id, 0); }

// Uniforms are retargeted first, while gl_id still names this program and the uniforms dict is
// still held. The class's own teardown then releases the members.
void program_dealloc(PyObject* object) {
  forget_uniforms(ProgramClass::cast(object));
  ProgramClass::tp_dealloc(object);
}

// The cycle collector may clear an instance before it is deallocated, so uniforms are retargeted
// here too. Afterwards the members are cleared, which is when stage members can be None.
int program_clear(PyObject* object) {
  forget_uniforms(ProgramClass::cast(object));
  return CollectedMembers::tp_clear(object);
}

// ---------------------------------------------------------------------------------------------- module

PyMethodDef module_methods[] = {
    {"get_program_parameter", vorn::method(get_program_parameter_function), METH_VARARGS | METH_KEYWORDS,
     "get_program_parameter(GLuint program, GLenum parameter) -> GLint"},
    {"get_program_info_log", get_program_info_log_function, METH_O, "get_program_info_log(GLuint program) -> str"},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 gives the module no per-module state. Its cached strings, classes and functions
// live in process globals.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "program",
                          "This is a module which holds classes wrapping OpenGL Shader Programs.\n", -1,
                          module_methods};

// Fills each str_ global when the module loads. The method-name entries must match the names in
// program_methods, and the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_vertex_shader_file, "vertex_shader_file"),
    vorn::identifier(&str_fragment_shader_file, "fragment_shader_file"),
    vorn::identifier(&str_geometry_shader_file, "geometry_shader_file"),
    vorn::identifier(&str_program, "program"),
    vorn::identifier(&str_parameter, "parameter"),
    vorn::identifier(&str_clean, "clean"),
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_load_shader_programs, "_load_shader_programs"),
    vorn::identifier(&str_link_shader_programs, "_link_shader_programs"),
    vorn::identifier(&str_process_error_info, "_process_error_info"),
    vorn::identifier(&str_create_attribute_map, "_create_attribute_map"),
    vorn::identifier(&str_create_uniform_map, "_create_uniform_map"),
    vorn::identifier(&str_create_uniform_block_map, "_create_uniform_block_map"),
    vorn::identifier(&str_print_program_uniforms, "print_program_uniforms"),
    vorn::identifier(&str_print_program_attributes, "print_program_attributes"),
    vorn::identifier(&str_logger, "logger"),
    vorn::identifier(&str_logging, "logging"),
    vorn::identifier(&str_resource, "resource"),
    vorn::identifier(&str_glsl_exception, "GlslException"),
    vorn::identifier(&str_get_child, "getChild"),
    vorn::identifier(&str_get_logger, "getLogger"),
    vorn::identifier(&str_get_shader_path, "get_shader_path"),
    vorn::identifier(&str_class, "__class__"),
    vorn::identifier(&str_name, "__name__"),
    vorn::identifier(&str_values, "values"),
    vorn::identifier(&str_format, "format"),
    vorn::plain_text(&str_newline, "\n"),
    vorn::plain_text(&str_file_line, "  File \"{0}\""),
    vorn::plain_text(&str_vertex_info, "Vertex info"),
    vorn::plain_text(&str_fragment_info, "Fragment info"),
    vorn::plain_text(&str_geometry_info, "Geometry info"),
    vorn::plain_text(&str_link_info, "Link info"),
    vorn::plain_text(&str_unlinked_line, "GL_LINK_STATUS is GL_FALSE and the program info log is empty"),
    {},
};

// Exception is looked up only if print was found. The NameError names whichever lookup failed and
// replaces any error pending from that lookup.
int init_cached_builtins(Module& m) {
  builtin_print = PyObject_GetAttrString(m.builtins(), "print");
  builtin_exception = builtin_print ? PyObject_GetAttrString(m.builtins(), "Exception") : nullptr;
  if (!builtin_exception) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", builtin_print ? "Exception" : "print");
    return m.fail(__LINE__);
  }
  return 0;
}

int init_cached_constants(Module& m) {
  // Each constant is made only if the one before it exists, so a null last constant means one of
  // them failed. These are the stage arguments make_shader passes to Shader.
  int_vertex_shader = PyLong_FromLong(GL_VERTEX_SHADER);
  int_fragment_shader = int_vertex_shader ? PyLong_FromLong(GL_FRAGMENT_SHADER) : nullptr;
  int_geometry_shader = int_fragment_shader ? PyLong_FromLong(GL_GEOMETRY_SHADER) : nullptr;
  return int_geometry_shader ? 0 : m.fail(__LINE__);
}

int export_functions(Module& m) {
  // Publishes the C functions' addresses with their signatures, so other modules can call them
  // directly, the way this module imports create_glsl_message_from_string.
  if (m.export_address("get_program_parameter", reinterpret_cast<void*>(&get_program_parameter),
                       vorn::signatures::get_program_parameter) < 0 ||
      m.export_address("get_program_info_log", reinterpret_cast<void*>(&get_program_info_log),
                       vorn::signatures::get_program_info_log) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_program =
    "Program(vertex_shader_file, fragment_shader_file, geometry_shader_file)\n"
    "\n"
    "A shader program linked from a vertex, a fragment and an optional geometry stage, each a file of the\n"
    "package's shaders, with its uniforms, attributes and uniform blocks by name and readable link\n"
    "reports (errors, has_errors). Programs built from the same files share one linked GL program.\n"
    "\n"
    "vertex_shader_file, fragment_shader_file: the stages' files, relative to the shader folder.\n"
    "geometry_shader_file: the geometry stage's file, or None (or \"\") for none.";

int init_classes(Module& m) {
  // The table and construction hook are set before the type is readied, so every instance made
  // afterwards uses them.
  ProgramClass::table = &program_table;
  ProgramClass::initialise = initialise;
  // Also after a failed construction (the stage members are released before this runs).
  ProgramClass::destroy_native = release_program;
  // Traversal comes from CollectedMembers, so the collector never visits the three file-name
  // strings. Deallocation and clearing use the functions above, which retarget uniforms first.
  const vorn::ClassSpec spec{program_name,
                             "Program",
                             sizeof(ProgramObject),
                             doc_program,
                             program_methods,
                             program_properties,
                             ProgramClass::tp_new,
                             program_dealloc,
                             CollectedMembers::tp_traverse,
                             program_clear,
                             nullptr,
                             &program_table};
  return vorn::ready_class(m, ProgramClass::type, spec) < 0 ? m.fail(__LINE__) : 0;
}

// Classes bound at load, in order; most are not used after the load but must match all the same.
const void* uniform_table_address;
// These hold raw addresses only until import_classes casts them to their typed table pointers.
const void* uniform_block_table_address;
const void* shader_table_address;

int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  // Only shader, uniform, uniform_block and shader_attribute store anything. The other bindings
  // are checked at load but keep nothing.
  const vorn::ClassBinding imports[] = {
      c::glsl_message, c::shader.keep(&shader_class.type, &shader_table_address), c::vector2f, c::vector2, c::vector4f,
      c::vector4, c::vector3, c::quaternion, c::matrix4, c::quaternionf, c::matrix4f, c::vector3f,
      c::uniform.keep(&uniform_class.type, &uniform_table_address), c::float_uniform, c::int_uniform, c::vec2_uniform,
      c::vec3_uniform, c::vec4_uniform, c::mat4_uniform, c::uniform_buffer,
      c::uniform_block.keep(&uniform_block_class.type, &uniform_block_table_address), c::uniform_block_member,
      c::shader_attribute.keep(&shader_attribute_class),
  };
  if (vorn::import_classes(imports) < 0) return m.fail(__LINE__);
  // The stored void pointers are cast to the table types that the Shader, Uniform and UniformBlock
  // classes are used through in this module.
  shader_class.table = static_cast<const vorn::opengl::glsl::ShaderTable*>(shader_table_address);
  uniform_class.table = static_cast<const vorn::opengl::glsl::UniformTable*>(uniform_table_address);
  uniform_block_class.table = static_cast<const vorn::opengl::glsl::UniformBlockTable*>(uniform_block_table_address);
  return 0;
}

void* create_glsl_message_from_string;  // not used after the load

int import_functions(Module& m) {
  namespace c = vorn::opengl::catalogue;
  // Nine zeroed slots. Each index appears once in a keep below and once in a cast after the
  // import, so adding a function means changing the array size and both lists.
  void* addresses[9] = {};
  const vorn::FunctionBinding functions[] = {
      c::create_glsl_message_from_string.keep(&create_glsl_message_from_string), c::value_labels.keep(&addresses[0]),
      c::create_uniform_from_type.keep(&addresses[1]), c::create_uniform_block_member.keep(&addresses[2]),
      c::shader_source.keep(&addresses[3]), c::track_uniform_writes.keep(&addresses[4]),
      c::untrack_uniform_writes.keep(&addresses[5]), c::restore_uniform_values.keep(&addresses[6]),
      c::carry_uniform_values.keep(&addresses[7]), c::refresh_uniform_values.keep(&addresses[8]),
  };
  if (vorn::import_functions(functions) < 0) return m.fail(__LINE__);
  // decltype takes each target type from the global pointer's own declaration, so the cast cannot
  // drift from it.
  value_labels = reinterpret_cast<decltype(value_labels)>(addresses[0]);
  create_uniform_from_type = reinterpret_cast<decltype(create_uniform_from_type)>(addresses[1]);
  create_uniform_block_member = reinterpret_cast<decltype(create_uniform_block_member)>(addresses[2]);
  shader_source = reinterpret_cast<decltype(shader_source)>(addresses[3]);
  track_uniform_writes = reinterpret_cast<decltype(track_uniform_writes)>(addresses[4]);
  untrack_uniform_writes = reinterpret_cast<decltype(untrack_uniform_writes)>(addresses[5]);
  restore_uniform_values = reinterpret_cast<decltype(restore_uniform_values)>(addresses[6]);
  carry_uniform_values = reinterpret_cast<decltype(carry_uniform_values)>(addresses[7]);
  refresh_uniform_values = reinterpret_cast<decltype(refresh_uniform_values)>(addresses[8]);
  return 0;
}

int body(Module& m) {
  // Binds GlslException from glsl_message and resource from vorn as module globals before any
  // Program can be built.
  if (vorn::import_from(m, "glsl_message", str_glsl_exception) < 0) return m.fail(__LINE__);
  if (vorn::import_from(m, "vorn", str_resource) < 0) return m.fail(__LINE__);
  // The logging module is bound as a module global, the way module-level Python code would bind
  // it.
  Ref logging = Ref::steal(vorn::import_module(m, "logging", nullptr));
  if (!logging || PyDict_SetItem(m.dict(), str_logging, logging.get()) < 0) return m.fail(__LINE__);
  // logger = logging.getLogger(__name__)
  logging = Ref::steal(module_global(str_logging));
  Ref module_name = Ref::steal(logging ? module_global(str_name) : nullptr);
  Ref logger = Ref::steal(module_name ? PyObject_CallMethodOneArg(logging.get(), str_get_logger, module_name.get())
                                      : nullptr);
  if (!logger || PyDict_SetItem(m.dict(), str_logger, logger.get()) < 0) return m.fail(__LINE__);
  return 0;
}

// Gathers the load steps and tables above into the one definition that module_state loads.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.program",
    .source_path = "vorn\\opengl\\glsl\\program.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_builtins = init_cached_builtins,
    .init_cached_constants = init_cached_constants,
    .export_functions = export_functions,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = import_functions,
    .body = body,
};
// The only Module instance. It holds the module's loading state for PyInit_program.
Module module_state{module_definition};

}  // namespace

// Python finds this entry point by the module's last name, "program", which must match the name in
// definition.
PyMODINIT_FUNC PyInit_program() { return module_state.load(); }
