// vorn.opengl.glsl.shader: Shader, one compiled stage read from the package's shader data, and
// GlslReferenceInclude, the registry of texts that sources pull in with `#include "name"`.
#include "vorn/opengl/glsl/shader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/glsl/arguments.hpp"
#include "vorn/opengl/glsl/glsl_message.hpp"
#include "vorn/opengl/glsl/include_expansion.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/files.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/memory.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::glsl::GlslReferenceIncludeObject;
using vorn::opengl::glsl::ShaderObject;
using vorn::opengl::glsl::ShaderTable;
using ShaderClass =
    vorn::ExtensionClass<ShaderObject, &ShaderObject::file_name, &ShaderObject::path, &ShaderObject::source>;
using GlslReferenceIncludeClass = vorn::ExtensionClass<GlslReferenceIncludeObject>;

PyObject* str_file_name;
PyObject* str_shader_type;
PyObject* str_name;
PyObject* str_text;
PyObject* glsl_exception;    // GlslException, from glsl_message
PyObject* get_shader_path;   // vorn.resource.get_shader_path
vorn::opengl::glsl::CreateGlslMessageFromString create_glsl_message_from_string;

// Include texts by name, UTF-8.
std::map<std::string, std::string, std::less<>> include_texts;

constexpr const char* cinit_name = "vorn.opengl.glsl.shader.Shader.__cinit__";

// Owns a GL shader object until it is handed to a Shader instance.
using ShaderName = vorn::gl::Shader;

// "vertex", "fragment", ... for the stages GL 4.5 knows; null for anything else.
const char* stage_name(GLenum type) {
  switch (type) {
    case GL_VERTEX_SHADER: return "vertex";
    case GL_FRAGMENT_SHADER: return "fragment";
    case GL_GEOMETRY_SHADER: return "geometry";
    case GL_TESS_CONTROL_SHADER: return "tessellation control";
    case GL_TESS_EVALUATION_SHADER: return "tessellation evaluation";
    case GL_COMPUTE_SHADER: return "compute";
    default: return nullptr;
  }
}

// Raises the refusal of a shader file of `bytes` bytes, larger than any source may grow with its includes.
using SizeRefusal = std::function<void(long long bytes)>;

// What the refusal says after naming the shader.
PyObject* too_large_detail(long long bytes) {
  return PyUnicode_FromFormat("the file holds %lld bytes; a shader source may hold at most %d MB", bytes,
                              static_cast<int>(vorn::opengl::glsl::max_expanded_size >> 20));
}

// The whole of `file`, opened as `path` (a str) and found to be `status`, or nothing with an exception
// pending. A file larger than any source may grow is refused through `too_large` from the size of its
// descriptor, before it is read, and one that grows past that size while it is read once it has.
std::optional<std::string> read_opened(std::FILE* file, const struct stat& status, PyObject* path,
                                       const SizeRefusal& too_large) {
  constexpr std::size_t limit = vorn::opengl::glsl::max_expanded_size;
  if (status.st_size > static_cast<off_t>(limit)) {
    too_large(status.st_size);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[8192];
  std::size_t got;
  while (text.size() <= limit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  if (std::ferror(file)) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return std::nullopt;
  }
  if (text.size() > limit) {
    too_large(static_cast<long long>(text.size()));
    return std::nullopt;
  }
  return text;
}

// The whole file at `path` (a str), or nothing with an exception pending (see read_opened).
std::optional<std::string> read_file(PyObject* path, const SizeRefusal& too_large) {
  Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(path));
  if (!encoded) return std::nullopt;
  struct stat status;
  const vorn::File file = vorn::open_data_file(PyBytes_AS_STRING(encoded.get()), path, &status);
  if (!file) return std::nullopt;
  return read_opened(file.get(), status, path, too_large);
}

std::optional<std::string> lookup_include(std::string_view name) {
  const auto found = include_texts.find(name);
  if (found == include_texts.end()) return std::nullopt;
  return found->second;
}

// Raises GlslException: the headline, the file, then the details.
void raise_glsl(ShaderObject* self, const char* headline, PyObject* details) {
  Ref message = Ref::steal(PyUnicode_FromFormat("%s shader \"%U\" %s\n  File \"%U\"\n%U", stage_name(self->shader_type),
                                                self->file_name, headline, self->path, details));
  if (message) PyErr_SetObject(glsl_exception, message.get());
}

void raise_too_large(ShaderObject* self, long long bytes) {
  Ref details = Ref::steal(too_large_detail(bytes));
  if (details) raise_glsl(self, "is too large", details.get());
}

void raise_include_error(ShaderObject* self, const vorn::opengl::glsl::IncludeExpansion& expansion) {
  Ref details = Ref::steal(expansion.error_source.empty()
                               ? PyUnicode_FromFormat("line %d: %s", expansion.error_line, expansion.error.c_str())
                               : PyUnicode_FromFormat("include \"%s\", line %d: %s", expansion.error_source.c_str(),
                                                      expansion.error_line, expansion.error.c_str()));
  if (details) raise_glsl(self, "has a bad include", details.get());
}

// The compiler log, one GlslMessage per line, each rendered with the file or include it names.
PyObject* render_log(ShaderObject* self, GLuint shader, const std::vector<std::string>& include_names) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  GLsizei written = 0;
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
  log.resize(static_cast<std::size_t>(written));
  Ref names = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(include_names.size())));
  for (std::size_t i = 0; names && i < include_names.size(); ++i) {
    PyObject* item = PyUnicode_DecodeUTF8(include_names[i].data(), static_cast<Py_ssize_t>(include_names[i].size()),
                                          "replace");
    if (!item) return nullptr;
    PyTuple_SET_ITEM(names.get(), static_cast<Py_ssize_t>(i), item);
  }
  Ref lines = Ref::steal(PyList_New(0));
  if (!names || !lines) return nullptr;
  for (std::size_t start = 0; start < log.size();) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(log.data() + start, static_cast<Py_ssize_t>(end - start), "replace"));
    start = end + 1;
    if (!text) return nullptr;
    if (PyUnicode_GET_LENGTH(text.get()) == 0) continue;
    Ref message = Ref::steal(create_glsl_message_from_string(text.get(), self->path, names.get(), 0));
    Ref rendered = Ref::steal(message ? PyObject_Str(message.get()) : nullptr);
    if (!rendered || PyList_Append(lines.get(), rendered.get()) < 0) return nullptr;
  }
  Ref separator = Ref::steal(PyUnicode_FromString("\n"));
  return separator ? PyUnicode_Join(separator.get(), lines.get()) : nullptr;
}

// Reads, expands and compiles the stage; sets gl_id and source. -1 with an exception pending.
int compile(ShaderObject* self) {
  const auto source = read_file(self->path, [self](long long bytes) { raise_too_large(self, bytes); });
  if (!source) return -1;
  const auto expansion = vorn::opengl::glsl::expand_includes(*source, lookup_include);
  if (!expansion.error.empty()) {
    raise_include_error(self, expansion);
    return -1;
  }
  auto shader = ShaderName::own(glCreateShader(self->shader_type));
  if (!shader.get()) {
    PyErr_Format(PyExc_RuntimeError, "glCreateShader failed for the %s shader", stage_name(self->shader_type));
    return -1;
  }
  const GLchar* text = expansion.text.c_str();
  const auto length = static_cast<GLint>(expansion.text.size());
  glShaderSource(shader.get(), 1, &text, &length);
  glCompileShader(shader.get());
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    Ref log = Ref::steal(render_log(self, shader.get(), expansion.include_names));
    if (log) raise_glsl(self, "does not compile", log.get());
    return -1;
  }
  Ref expanded = Ref::steal(PyBytes_FromStringAndSize(expansion.text.data(),
                                                      static_cast<Py_ssize_t>(expansion.text.size())));
  if (!expanded) return -1;
  vorn::assign_slot(self->source, expanded.get());
  shader.release_to(self->gl_id, self->gl_context);
  return 0;
}

// Where shader_source found a name: its path, encoded, in which the shader folder takes the first
// `folder_length` bytes. The same name is opened there again without asking get_shader_path anew (it
// resolves every link of the path to keep names inside the shader data, and costs more than reading the
// file), but through no link below the folder, so that nothing put in place of a folder since leads the read
// out of it. A name whose path holds a link below the folder gets the full look-up each time. Never
// destroyed: it holds references.
struct FoundFile {
  Ref path;
  std::string encoded;
  std::size_t folder_length = 0;
};
std::unordered_map<std::string, FoundFile>& found_files() {
  static auto* files = new std::unordered_map<std::string, FoundFile>;
  return *files;
}

// The length of the folder in `encoded`, the path get_shader_path gave for a name of `parts` parts (it joins
// them, none empty, to the folder), or 0 when the path does not end so.
std::size_t folder_length(std::string_view encoded, std::size_t parts) {
  std::size_t end = encoded.size();
  for (std::size_t n = 0; n < parts && end != std::string_view::npos; ++n) {
    end = end == 0 ? std::string_view::npos : encoded.rfind('/', end - 1);
  }
  return end == std::string_view::npos ? 0 : end;
}

// The text of the file a Shader of `file_name` reads. Nothing with an exception pending.
std::optional<std::string> read_shader_file(PyObject* file_name, const SizeRefusal& too_large) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(file_name, &size);
  if (!utf8) return std::nullopt;
  const std::string key(utf8, static_cast<std::size_t>(size));
  auto& files = found_files();
  struct stat status;
  if (const auto found = files.find(key); found != files.end()) {
    const FoundFile& place = found->second;
    const vorn::File file =
        vorn::open_regular_file_below(place.encoded.c_str(), place.folder_length, place.path.get(), &status);
    if (file) return read_opened(file.get(), status, place.path.get(), too_large);
    PyErr_Clear();
    files.erase(found);
  }
  Ref path = Ref::steal(PyObject_CallOneArg(get_shader_path, file_name));
  if (!path || vorn::opengl::glsl::check_name(path.get()) < 0) return std::nullopt;
  Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return std::nullopt;
  FoundFile place{Ref::borrow(path.get()), {PyBytes_AS_STRING(encoded.get()), PyBytes_GET_SIZE(encoded.get())}};
  const auto parts = 1 + std::count_if(key.begin(), key.end(), [](char c) { return c == '/' || c == '\\'; });
  place.folder_length = folder_length(place.encoded, static_cast<std::size_t>(parts));
  vorn::File file;
  if (place.folder_length != 0) {
    file = vorn::open_regular_file_below(place.encoded.c_str(), place.folder_length, path.get(), &status);
    if (!file) PyErr_Clear();
  }
  const bool below = file != nullptr;
  // Otherwise a link below the folder, which get_shader_path found to stay inside it: opened only while it
  // still does.
  if (!below) file = vorn::open_data_file(place.encoded.c_str(), path.get(), &status);
  if (!file) return std::nullopt;
  auto text = read_opened(file.get(), status, path.get(), too_large);
  if (text && below) files.insert_or_assign(key, std::move(place));
  return text;
}

// Exported: the source a Shader of `file_name` would compile now. A bad include raises GlslException.
PyObject* shader_source(PyObject* file_name, int /*skip_override*/) {
  constexpr const char* name = "vorn.opengl.glsl.shader.shader_source";
  if (vorn::opengl::glsl::check_name(file_name) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  std::optional<vorn::opengl::glsl::IncludeExpansion> expansion;
  const auto too_large = [file_name](long long bytes) {
    Ref details = Ref::steal(too_large_detail(bytes));
    if (details) PyErr_Format(glsl_exception, "shader \"%U\" is too large: %U", file_name, details.get());
  };
  if (vorn::allocate_or_raise([&] {
        const auto text = read_shader_file(file_name, too_large);
        if (text) expansion = vorn::opengl::glsl::expand_includes(*text, lookup_include);
      }) < 0) {
    PyErr_Format(PyExc_MemoryError, "shader \"%U\" cannot be read: out of memory", file_name);
  }
  if (expansion && !expansion->error.empty()) {
    PyErr_Format(glsl_exception, "shader \"%U\" has a bad include: %s", file_name, expansion->error.c_str());
  }
  if (!expansion || !expansion->error.empty()) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  PyObject* text = PyBytes_FromStringAndSize(expansion->text.data(), static_cast<Py_ssize_t>(expansion->text.size()));
  if (!text) VORN_TRACEBACK(name);
  return text;
}

int initialise(ShaderObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_file_name, str_shader_type};
  PyObject* values[2];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 2, values) < 0 ||
      vorn::opengl::glsl::check_name(values[0]) < 0 || vorn::to_uint32(values[1], "GLenum", self->shader_type) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  if (!stage_name(self->shader_type)) {
    PyErr_Format(PyExc_ValueError, "unknown shader type 0x%x", self->shader_type);
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  vorn::assign_slot(self->file_name, values[0]);
  if (!vorn::require_gl()) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  Ref path = Ref::steal(PyObject_CallOneArg(get_shader_path, values[0]));
  if (!path || vorn::opengl::glsl::check_name(path.get()) < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  vorn::assign_slot(self->path, path.get());
  // The file, its includes and the compiler's log are read into C++ strings.
  int compiled = -1;
  if (vorn::allocate_or_raise([&] { compiled = compile(self); }) < 0) {
    PyErr_Format(PyExc_MemoryError, "%s shader \"%U\" cannot be compiled: out of memory\n  File \"%U\"",
                 stage_name(self->shader_type), self->file_name, self->path);
  }
  if (compiled < 0) {
    VORN_TRACEBACK(cinit_name);
    return -1;
  }
  return 0;
}

// The temporary owner deletes the name.
void destroy_native(ShaderObject* self) { ShaderName::own(std::exchange(self->gl_id, 0), self->gl_context); }

PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(ShaderClass::cast(self)->gl_id); }
PyObject* get_shader_type(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(ShaderClass::cast(self)->shader_type);
}
PyObject* get_file_name(PyObject* self, void*) { return Py_NewRef(ShaderClass::cast(self)->file_name); }
PyObject* get_path(PyObject* self, void*) { return Py_NewRef(ShaderClass::cast(self)->path); }

const ShaderTable shader_table{};

PyMethodDef shader_methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef shader_properties[] = {
    {"gl_id", get_gl_id, nullptr, nullptr, nullptr},
    {"shader_type", get_shader_type, nullptr, nullptr, nullptr},
    {"file_name", get_file_name, nullptr, nullptr, nullptr},
    {"path", get_path, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------- GlslReferenceInclude

PyObject* add_include_text(PyObject*, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.glsl.shader.GlslReferenceInclude.add_include_text";
  PyObject* names[] = {str_name, str_text};
  PyObject* values[2];
  if (vorn::parse_arguments("add_include_text", args, kwargs, names, 2, values) < 0 ||
      vorn::opengl::glsl::check_name(values[0]) < 0 || vorn::opengl::glsl::check_name(values[1]) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_ssize_t name_size = 0, text_size = 0;
  const char* include = PyUnicode_AsUTF8AndSize(values[0], &name_size);
  const char* text = include ? PyUnicode_AsUTF8AndSize(values[1], &text_size) : nullptr;
  if (!text) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  try {
    include_texts.insert_or_assign(std::string(include, static_cast<std::size_t>(name_size)),
                                   std::string(text, static_cast<std::size_t>(text_size)));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

int initialise_include(GlslReferenceIncludeObject*, PyObject* args, PyObject* kwargs) {
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.shader.GlslReferenceInclude.__cinit__");
    return -1;
  }
  return 0;
}

PyMethodDef include_methods[] = {
    {"add_include_text", vorn::method(add_include_text), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "GlslReferenceInclude.add_include_text(name, text): shader sources compiled later can #include \"name\""},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------- loading

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_shader =
    "Shader(file_name, shader_type)\n"
    "\n"
    "One shader stage compiled from a file of the package's shaders, with its includes expanded.\n"
    "\n"
    "file_name: the file, relative to the package's shader folder (\"cone\\cone_vs.glsl\").\n"
    "shader_type: the GL stage, GL_VERTEX_SHADER, GL_FRAGMENT_SHADER or GL_GEOMETRY_SHADER.";
constexpr const char* doc_glsl_reference_include =
    "GlslReferenceInclude()\n"
    "\n"
    "The include texts shader files can name: add_include_text(name, text) adds one. Takes no arguments.";

int init_classes(Module& m) {
  ShaderClass::table = &shader_table;
  ShaderClass::initialise = initialise;
  ShaderClass::destroy_native = destroy_native;
  if (vorn::ready<ShaderClass>(m, "vorn.opengl.glsl.shader.Shader", "Shader", sizeof(ShaderObject), shader_methods,
                               shader_properties, true, nullptr, doc_shader) < 0) {
    return m.fail(__LINE__);
  }
  GlslReferenceIncludeClass::initialise = initialise_include;
  if (vorn::ready<GlslReferenceIncludeClass>(m, "vorn.opengl.glsl.shader.GlslReferenceInclude",
                                             "GlslReferenceInclude", sizeof(GlslReferenceIncludeObject),
                                             include_methods, nullptr, false, nullptr,
                                             doc_glsl_reference_include) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int export_functions(Module& m) {
  if (m.export_address("shader_source", reinterpret_cast<void*>(&shader_source), vorn::signatures::shader_source) <
      0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int import_functions(Module& m) {
  if (vorn::import_function("vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string",
                            reinterpret_cast<void**>(&create_glsl_message_from_string),
                            vorn::signatures::create_glsl_message_from_string) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Binds GlslException and the resource lookup; both live as long as the module.
int body(Module& m) {
  Ref messages = Ref::steal(PyImport_ImportModule("vorn.opengl.glsl.glsl_message"));
  if (!messages || !(glsl_exception = PyObject_GetAttrString(messages.get(), "GlslException"))) {
    return m.fail(__LINE__);
  }
  Ref resource = Ref::steal(PyImport_ImportModule("vorn.resource"));
  if (!resource || !(get_shader_path = PyObject_GetAttrString(resource.get(), "get_shader_path"))) {
    return m.fail(__LINE__);
  }
  return 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_file_name, "file_name"),
    vorn::identifier(&str_shader_type, "shader_type"),
    vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_text, "text"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "shader", "Shader stages and shader include texts.", -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.shader",
    .source_path = "vorn\\opengl\\glsl\\shader.cpp",
    .definition = &definition,
    .strings = strings,
    .export_functions = export_functions,
    .init_classes = init_classes,
    .import_functions = import_functions,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_shader() { return module_state.load(); }
