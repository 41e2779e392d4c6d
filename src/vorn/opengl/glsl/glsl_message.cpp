// vorn.opengl.glsl.glsl_message: GlslMessage, GlslException and create_glsl_message_from_string.
#include "vorn/opengl/glsl/glsl_message.hpp"

#include <charconv>
#include <string_view>

#include "vorn/opengl/glsl/arguments.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::glsl::GlslMessageObject;
using GlslMessageClass = vorn::ExtensionClass<GlslMessageObject, &GlslMessageObject::source,
                                              &GlslMessageObject::severity, &GlslMessageObject::text>;

// Keyword and property names, filled in from the `strings` table below when the module loads;
// `parse_arguments` matches the callers' keywords against them.
PyObject* str_source;
PyObject* str_line;
PyObject* str_column;
PyObject* str_severity;
PyObject* str_text;
PyObject* str_log_line;
PyObject* str_file_name;
PyObject* str_include_names;
// The GlslException class, made in init_classes and set on the module under that name.
PyObject* glsl_exception;

// ------------------------------------------------------------------------------------------- log parsing

// A log line split into its parts; `source` < 0 when no known format matched.
struct ParsedLine {
  // Stays -1 when no format matches; create_glsl_message_from_string treats that as a message
  // without position.
  int source = -1;
  int line = 0;
  int column = 0;
  // Views into the log line's UTF-8 buffer, so they are valid only while that str lives; they are
  // decoded into new strs before the caller returns.
  std::string_view severity;
  std::string_view text;
};

// Reads a decimal number at the front of `s` and removes it.
bool take_number(std::string_view& s, int& out) {
  // Fails when the front holds no digits or the value overflows int. from_chars also takes a
  // leading '-', which is why parse_log_line checks for negatives.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (error != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

// Consumes a literal prefix only when it is there; on failure `s` is left as it was, though fields
// already written by the parser stay written.
bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// "severity: text" after a position.
bool take_severity_and_text(std::string_view s, ParsedLine& out) {
  // Splits at the first ": ", so "error: a: b" gives severity "error" and text "a: b". A colon at
  // 0 would leave an empty severity and is refused.
  const auto colon = s.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  out.severity = s.substr(0, colon);
  out.text = s.substr(colon + 2);
  return true;
}

// Mesa: "0:12(3): error: text"
bool parse_mesa(std::string_view s, ParsedLine& out) {
  return take_number(s, out.source) && take(s, ":") && take_number(s, out.line) && take(s, "(") &&
         take_number(s, out.column) && take(s, "): ") && take_severity_and_text(s, out);
}

// NVIDIA: "0(12) : error C0000: text"
bool parse_parenthesised(std::string_view s, ParsedLine& out) {
  // This format has no column, so it is cleared here rather than left at whatever an earlier
  // attempt wrote. "0(12) : error C0000: text" gives severity "error C0000".
  out.column = 0;
  return take_number(s, out.source) && take(s, "(") && take_number(s, out.line) && take(s, ") : ") &&
         take_severity_and_text(s, out);
}

// Severity first: "ERROR: 0:12: text"
bool parse_severity_first(std::string_view s, ParsedLine& out) {
  const auto colon = s.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  out.severity = s.substr(0, colon);
  s.remove_prefix(colon + 2);
  out.column = 0;
  if (!(take_number(s, out.source) && take(s, ":") && take_number(s, out.line) && take(s, ": "))) return false;
  out.text = s;
  return true;
}

// Trailing '\n' and '\r' are stripped first so that a CRLF-terminated line still matches and its
// text does not carry them.
ParsedLine parse_log_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  ParsedLine parsed;
  if (parse_mesa(s, parsed) || parse_parenthesised(s, parsed) || parse_severity_first(s, parsed)) {
    // Rejects negatives that from_chars let through, such as "-1:5(2): error: x", so those lines
    // fall to the unpositioned case.
    if (parsed.source >= 0 && parsed.line >= 0) return parsed;
  }
  return ParsedLine{.text = s};
}

// ----------------------------------------------------------------------------------------- GlslMessage

// A new GlslMessage; takes its own references to the objects.
PyObject* new_message(PyObject* source, int line, int column, PyObject* severity, PyObject* text) {
  // Ref holds the new object, so it is released if this function returns early; ownership passes
  // to the caller only at release().
  Ref object = Ref::steal(GlslMessageClass::type.tp_alloc(&GlslMessageClass::type, 0));
  if (!object) return nullptr;
  auto* self = GlslMessageClass::cast(object.get());
  self->source = Py_NewRef(source);
  self->line = line;
  self->column = column;
  self->severity = Py_NewRef(severity);
  self->text = Py_NewRef(text);
  return object.release();
}

// The name of log source `number`: the file for 0, an include for 1..n, else the number itself.
PyObject* source_name(int number, PyObject* file_name, PyObject* include_names) {
  // Numbers are 1-based into include_names: with ("a.glsl", "b.glsl"), 2 gives "b.glsl" and 5
  // gives "5". The unchecked tuple macros rely on check_message_arguments having run.
  if (number == 0) return Py_NewRef(file_name);
  if (include_names != Py_None && number <= PyTuple_GET_SIZE(include_names)) {
    return Py_NewRef(PyTuple_GET_ITEM(include_names, number - 1));
  }
  return PyUnicode_FromFormat("%d", number);
}

// Checked before any parsing, so source_name can index include_names as a tuple of str without
// further checks.
int check_message_arguments(PyObject* log_line, PyObject* file_name, PyObject* include_names) {
  if (vorn::opengl::glsl::check_name(log_line) < 0 || vorn::opengl::glsl::check_name(file_name) < 0) return -1;
  if (include_names == Py_None) return 0;
  if (!PyTuple_Check(include_names)) {
    PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple", Py_TYPE(include_names)->tp_name);
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(include_names); ++i) {
    if (vorn::opengl::glsl::check_name(PyTuple_GET_ITEM(include_names, i)) < 0) return -1;
  }
  return 0;
}

// The trailing int is ignored; the parameter exists to match the signature under which
// export_functions publishes this function.
PyObject* create_glsl_message_from_string(PyObject* log_line, PyObject* file_name, PyObject* include_names,
                                          int) {
  constexpr const char* name = "vorn.opengl.glsl.glsl_message.create_glsl_message_from_string";
  if (check_message_arguments(log_line, file_name, include_names) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_ssize_t size = 0;
  // The buffer belongs to `log_line`, which outlives this call, so `parsed`'s views stay valid
  // until they are decoded.
  const char* utf8 = PyUnicode_AsUTF8AndSize(log_line, &size);
  if (!utf8) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  const ParsedLine parsed = parse_log_line(std::string_view(utf8, static_cast<std::size_t>(size)));
  const bool positioned = parsed.source >= 0;
  // A line without position takes the file name as its source, and its line and column stay 0.
  Ref source = Ref::steal(positioned ? source_name(parsed.source, file_name, include_names) : Py_NewRef(file_name));
  Ref severity = Ref::steal(
      PyUnicode_DecodeUTF8(parsed.severity.data(), static_cast<Py_ssize_t>(parsed.severity.size()), "replace"));
  Ref text =
      Ref::steal(PyUnicode_DecodeUTF8(parsed.text.data(), static_cast<Py_ssize_t>(parsed.text.size()), "replace"));
  // A null among the three means an exception is already set. new_message takes its own
  // references, so the Refs drop theirs either way.
  PyObject* message = source && severity && text
                          ? new_message(source.get(), parsed.line, parsed.column, severity.get(), text.get())
                          : nullptr;
  if (!message) VORN_TRACEBACK(name);
  return message;
}

PyObject* create_glsl_message_from_string_function(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_log_line, str_file_name, str_include_names};
  PyObject* values[3];
  if (vorn::parse_arguments("create_glsl_message_from_string", args, kwargs, names, 3, values) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.glsl_message.create_glsl_message_from_string");
    return nullptr;
  }
  // The Python-level entry passes 0 for the ignored trailing int.
  return create_glsl_message_from_string(values[0], values[1], values[2], 0);
}

int initialise(GlslMessageObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_source, str_line, str_column, str_severity, str_text};
  PyObject* values[5];
  // All five arguments are checked first. to_int32 writes line and column into self as it checks
  // them, but the three object slots change only after every check has passed.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 5, values) < 0 ||
      vorn::opengl::glsl::check_name(values[0]) < 0 || vorn::to_int32(values[1], self->line) < 0 ||
      vorn::to_int32(values[2], self->column) < 0 || vorn::opengl::glsl::check_name(values[3]) < 0 ||
      vorn::opengl::glsl::check_name(values[4]) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.glsl_message.GlslMessage.__cinit__");
    return -1;
  }
  vorn::assign_slot(self->source, values[0]);
  vorn::assign_slot(self->severity, values[3]);
  vorn::assign_slot(self->text, values[4]);
  return 0;
}

// "source:line(column): severity: text"; the text alone for a message without position.
PyObject* message_str(PyObject* object) {
  auto* self = GlslMessageClass::cast(object);
  if (self->line <= 0) return Py_NewRef(self->text);
  Ref position = Ref::steal(self->column > 0 ? PyUnicode_FromFormat("%U:%d(%d)", self->source, self->line,
                                                                    self->column)
                                             : PyUnicode_FromFormat("%U:%d", self->source, self->line));
  if (!position) return nullptr;
  if (PyUnicode_GET_LENGTH(self->severity) == 0) return PyUnicode_FromFormat("%U: %U", position.get(), self->text);
  return PyUnicode_FromFormat("%U: %U: %U", position.get(), self->severity, self->text);
}

// Each getter returns a new reference. With no setters, the fields are read-only from Python.
PyObject* get_source(PyObject* self, void*) { return Py_NewRef(GlslMessageClass::cast(self)->source); }
PyObject* get_line(PyObject* self, void*) { return PyLong_FromLong(GlslMessageClass::cast(self)->line); }
PyObject* get_column(PyObject* self, void*) { return PyLong_FromLong(GlslMessageClass::cast(self)->column); }
PyObject* get_severity(PyObject* self, void*) { return Py_NewRef(GlslMessageClass::cast(self)->severity); }
PyObject* get_text(PyObject* self, void*) { return Py_NewRef(GlslMessageClass::cast(self)->text); }

PyMethodDef message_methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef message_properties[] = {
    {"source", get_source, nullptr, nullptr, nullptr},
    {"line", get_line, nullptr, nullptr, nullptr},
    {"column", get_column, nullptr, nullptr, nullptr},
    {"severity", get_severity, nullptr, nullptr, nullptr},
    {"text", get_text, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef module_methods[] = {
    {"create_glsl_message_from_string", vorn::method(create_glsl_message_from_string_function),
     METH_VARARGS | METH_KEYWORDS,
     "create_glsl_message_from_string(log_line, file_name, include_names) -> GlslMessage"},
    {nullptr, nullptr, 0, nullptr},
};

// Publishes the C function's address and signature under its Python name. m.fail records the
// failing line.
int export_functions(Module& m) {
  if (m.export_address("create_glsl_message_from_string", reinterpret_cast<void*>(&create_glsl_message_from_string),
                       vorn::signatures::create_glsl_message_from_string) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_glsl_message =
    "GlslMessage(source, line, column, severity, text)\n"
    "\n"
    "One message of the shader compiler or linker, as a program's build report lists it.\n"
    "\n"
    "source: the shader file (or include) it is about. line, column: where in it (numbers).\n"
    "severity: how grave it is, as the compiler's log words it. text: the message itself.";

int init_classes(Module& m) {
  // Both hooks are set before ready() builds the type, so the type is made with them.
  GlslMessageClass::initialise = initialise;
  GlslMessageClass::type.tp_str = message_str;
  if (vorn::ready<GlslMessageClass>(m, "vorn.opengl.glsl.glsl_message.GlslMessage", "GlslMessage",
                                    sizeof(GlslMessageObject), message_methods, message_properties, true, nullptr,
                                    doc_glsl_message) < 0) {
    return m.fail(__LINE__);
  }
  // GlslException derives directly from Exception.
  glsl_exception = PyErr_NewExceptionWithDoc("vorn.opengl.glsl.glsl_message.GlslException",
                                             "A shader stage or program that does not build.", PyExc_Exception,
                                             nullptr);
  if (!glsl_exception || m.set_attribute("GlslException", glsl_exception) < 0) return m.fail(__LINE__);
  return 0;
}

// Each record fills its str_ pointer with the named identifier, and the empty record ends the
// table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_source, "source"),
    vorn::identifier(&str_line, "line"),
    vorn::identifier(&str_column, "column"),
    vorn::identifier(&str_severity, "severity"),
    vorn::identifier(&str_text, "text"),
    vorn::identifier(&str_log_line, "log_line"),
    vorn::identifier(&str_file_name, "file_name"),
    vorn::identifier(&str_include_names, "include_names"),
    {},
};

// An m_size of -1 gives the module no per-interpreter state; its objects live in the globals
// above.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "glsl_message", "Shader compiler messages and GlslException.", -1,
                          module_methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.glsl_message",
    .source_path = "vorn\\opengl\\glsl\\glsl_message.cpp",
    .definition = &definition,
    .strings = strings,
    .export_functions = export_functions,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Loading goes through module_state, which uses module_definition to build the strings, classes
// and exports.
PyMODINIT_FUNC PyInit_glsl_message() { return module_state.load(); }
