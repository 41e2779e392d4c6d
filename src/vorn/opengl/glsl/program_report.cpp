// The link-error report of Program._process_error_info: a non-empty program info log, or a link that
// failed without one, becomes an exception naming the shader files involved.
#include "vorn/opengl/glsl/program_module.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl::glsl::program_module {

namespace {

using vorn::Ref;

enum class Report { vertex, fragment, geometry, link, other };

// The kind of report a log's first line announces; the first word found wins.
int report_kind(PyObject* header, Report& kind) {
  PyObject* const words[] = {str_vertex_info, str_fragment_info, str_geometry_info, str_link_info};
  for (int n = 0; n < 4; ++n) {
    const int found = PySequence_Contains(header, words[n]);
    if (found < 0) return -1;
    if (found) {
      kind = static_cast<Report>(n);
      return 0;
    }
  }
  kind = Report::other;
  return 0;
}

// resource.get_shader_path(file_name). New reference.
PyObject* shader_path(PyObject* file_name) {
  Ref resource = Ref::steal(module_global(str_resource));
  return resource ? PyObject_CallMethodOneArg(resource.get(), str_get_shader_path, file_name) : nullptr;
}

// Appends '  File "<path>"' for a stage's file name.
int append_file_line(PyObject* parts, PyObject* file_name) {
  Ref path = Ref::steal(shader_path(file_name));
  Ref line = Ref::steal(path ? PyObject_CallMethodOneArg(str_file_line, str_format, path.get()) : nullptr);
  return line ? PyList_Append(parts, line.get()) : -1;
}

// Raises `error_class(message)`, as a raise statement does.
void raise_new(PyObject* error_class, PyObject* message) {
  Ref error = Ref::steal(PyObject_CallOneArg(error_class, message));
  if (!error) return;
  if (PyExceptionInstance_Check(error.get())) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  } else {
    PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
  }
}

// The report's message: the header, the file lines of the report's kind, then at most two lines of the
// log that follow the header (fewer when the log has fewer).
PyObject* report_message(ProgramObject* self, Report kind, PyObject* lines) {
  const Py_ssize_t count = PyList_GET_SIZE(lines);
  Ref details = Ref::steal(PyList_GetSlice(lines, 1, count < 3 ? count : 3));
  Ref parts = Ref::steal(details ? PyList_New(0) : nullptr);
  if (!parts || PyList_Append(parts.get(), PyList_GET_ITEM(lines, 0)) < 0) return nullptr;
  if (kind == Report::link) {
    if (append_file_line(parts.get(), self->vertex_shader_file) < 0 ||
        append_file_line(parts.get(), self->fragment_shader_file) < 0) {
      return nullptr;
    }
    const int has_geometry = PyObject_IsTrue(self->geometry_shader);
    if (has_geometry < 0 || (has_geometry && append_file_line(parts.get(), self->geometry_shader_file) < 0)) {
      return nullptr;
    }
  } else {
    PyObject* const file_names[] = {self->vertex_shader_file, self->fragment_shader_file, self->geometry_shader_file};
    Ref path = Ref::steal(shader_path(file_names[static_cast<int>(kind)]));
    if (!path || PyList_Append(parts.get(), path.get()) < 0) return nullptr;
  }
  if (PyList_SetSlice(parts.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, details.get()) < 0) return nullptr;
  return PyUnicode_Join(str_newline, parts.get());
}

}  // namespace

int report_link_errors(ProgramObject* self, PyObject* log) {
  Ref lines;
  if (PyUnicode_GET_LENGTH(log) == 0) {
    // An empty log is a success only if the program did link.
    if (program_parameter(self->gl_id, GL_LINK_STATUS) != GL_FALSE) return 0;
    lines = Ref::steal(PyList_New(2));
    if (lines) {
      PyList_SET_ITEM(lines.get(), 0, Py_NewRef(str_link_info));
      PyList_SET_ITEM(lines.get(), 1, Py_NewRef(str_unlinked_line));
    }
  } else {
    lines = Ref::steal(PyUnicode_Splitlines(log, 0));
  }
  self->has_errors = 1;
  Report kind = Report::other;
  if (!lines || report_kind(PyList_GET_ITEM(lines.get(), 0), kind) < 0) return -1;
  if (kind == Report::other) {
    raise_new(builtin_exception, log);
    return -1;
  }
  Ref message = Ref::steal(report_message(self, kind, lines.get()));
  Ref glsl_exception = Ref::steal(message ? module_global(str_glsl_exception) : nullptr);
  if (glsl_exception) raise_new(glsl_exception.get(), message.get());
  return -1;
}

}  // namespace vorn::opengl::glsl::program_module
