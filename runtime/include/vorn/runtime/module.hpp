// The load sequence every extension module of the package follows, and the module-wide state it keeps.
//
// A module's own file declares its strings, its load steps and its body, and its entry point is
//   PyMODINIT_FUNC PyInit_name() { return module.load(); }
// Every step returns 0, or -1 with an exception pending after recording where it failed (Module::fail).
#pragma once
#include <Python.h>

#include <span>
#include <string>
#include <vector>

#include "vorn/runtime/ref.hpp"

namespace vorn {

// One fixed text of a module, turned into a Python object once while the module loads.
struct ModuleStringRecord {
  PyObject** destination;   // receives a strong reference; null ends the table walk
  const char* text;         // NUL-terminated
  Py_ssize_t size;          // strlen(text) + 1
  const char* codec;        // null: UTF-8
  unsigned char unicode_text;
  unsigned char native_text;  // either flag set: str, both clear: bytes
  unsigned char make_interned;
};

// An interned identifier (a name, attribute or keyword).
constexpr ModuleStringRecord identifier(PyObject** destination, const char* text) {
  return {destination, text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text) + 1), nullptr, 0, 1, 1};
}
// A plain, non-interned str (a message or a format template).
constexpr ModuleStringRecord plain_text(PyObject** destination, const char* text) {
  return {destination, text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text) + 1), nullptr, 0, 1, 0};
}

// Creates the object of every record up to the first one without destination. Returns 0, or -1 at the
// first failure (objects made for earlier records stay in their places).
int create_module_strings(std::span<const ModuleStringRecord> table);

class Module;
using LoadStep = int (*)(Module&);

struct ModuleDefinition {
  const char* dotted_name;    // "vorn.opengl.value_labels"
  const char* source_path;    // shown in traceback entries: "vorn\\opengl\\value_labels.cpp"
  PyModuleDef* definition;    // m_name is the short name; m_size -1
  std::span<const ModuleStringRecord> strings;
  // Python-version the module was compiled for; the runtime checks it against the running interpreter.
  int build_major = PY_MAJOR_VERSION;
  int build_minor = PY_MINOR_VERSION;
  // Load steps, in the order they run; any may be null.
  LoadStep init_cached_builtins = nullptr;
  LoadStep init_cached_constants = nullptr;
  LoadStep init_module_variables = nullptr;  // cannot fail; its result is ignored
  LoadStep export_variables = nullptr;
  LoadStep export_functions = nullptr;
  LoadStep init_classes = nullptr;
  LoadStep import_classes = nullptr;
  LoadStep import_variables = nullptr;
  LoadStep import_functions = nullptr;
  LoadStep body = nullptr;        // module-level code before "__test__"
  LoadStep after_test = nullptr;  // module-level code after "__test__"
};

// Where a failure was detected: the line in the module's source, and the implementation line.
struct ErrorLocation {
  int source_line = 0;
  int implementation_line = 0;
};

class Module {
 public:
  explicit constexpr Module(const ModuleDefinition& definition) : def_(definition) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The entry point's body: runs the load sequence once and returns a new reference to the module.
  PyObject* load();

  // Records where a failure happened; returns -1 so a step can `return m.fail(line)`.
  int fail(int source_line, int implementation_line = 0) {
    where_ = {source_line, implementation_line};
    return -1;
  }

  // Appends an entry named `function` at `source_line` to the pending exception's traceback.
  void add_traceback(const char* function, int implementation_line, int source_line);
  // The same for the function named `owner` + "." + `member`, joined without allocating.
  void add_traceback(const char* owner, const char* member, int implementation_line, int source_line);

  const ModuleDefinition& definition() const { return def_; }
  const char* dotted_name() const { return def_.dotted_name; }
  PyObject* module() const { return module_; }
  PyObject* dict() const { return dict_; }
  PyObject* builtins() const { return builtins_; }

  // Publishes a native function or variable in this module's export table.
  int export_address(const char* name, void* address, const char* signature);
  // Sets `name` as a module attribute (a new reference is taken).
  int set_attribute(const char* name, PyObject* value);

 private:
  bool show_implementation_line();
  PyCodeObject* code_for(const char* function, int implementation_line, int source_line);

  const ModuleDefinition& def_;
  PyObject* module_ = nullptr;
  PyObject* dict_ = nullptr;      // held for the life of the process
  PyObject* builtins_ = nullptr;  // borrowed from sys.modules
  PyObject* settings_ = nullptr;  // borrowed from sys.modules
  ErrorLocation where_;
  // Traceback code objects by key (source line, or negated implementation line), kept sorted.
  struct CachedCode {
    int key;
    PyCodeObject* code;
  };
  std::vector<CachedCode> code_cache_;
};

// The module of the shared library this code is linked into; set when its load starts. Runtime helpers
// that report errors (argument parsing, typed operations) use it for their traceback entries.
Module& this_module();
void set_this_module(Module& module);

// Shorthand for a traceback entry in this library's module at the current line.
#define VORN_TRACEBACK(function) ::vorn::this_module().add_traceback((function), __LINE__, __LINE__)

// Binding to other modules. Each returns null / -1 with the specified exception on a mismatch.
PyTypeObject* import_class(const char* module_name, const char* class_name, Py_ssize_t expected_size);
void* fetch_operation_table(PyTypeObject* type);
int import_function(const char* module_name, const char* name, void** address, const char* signature);
int import_variable(const char* module_name, const char* name, void** address, const char* signature);

// Typed access to an imported class: its type object and operation table.
template <class Table>
struct ImportedClass {
  PyTypeObject* type = nullptr;
  const Table* table = nullptr;
};

template <class Table>
int import_class_with_table(ImportedClass<Table>& out, const char* module_name, const char* class_name,
                            Py_ssize_t expected_size) {
  out.type = import_class(module_name, class_name, expected_size);
  if (!out.type) return -1;
  out.table = static_cast<const Table*>(fetch_operation_table(out.type));
  return out.table ? 0 : -1;
}

// A class of another module that a fast path recognises without binding it at load: it is bound on first
// use from its module if that module is loaded already (nothing is imported; until it is, no instance of
// the class can exist), with the instance-size check of import_class. A class that cannot be bound so
// stays unknown, and its instances take the ordinary path.
class LazyClass {
 public:
  constexpr LazyClass(const char* module_name, const char* class_name, Py_ssize_t size)
      : module_name_(module_name), class_name_(class_name), size_(size) {}
  // True when `object`'s class is exactly this class (not a subclass). Never raises.
  bool is_exact(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    if (type == type_) return true;
    if (type_ || unusable_ || type == other_) return false;
    bind();
    if (type == type_) return true;
    other_ = type;  // not this class, now or later: the class is bound before any instance exists
    return false;
  }

 private:
  void bind();
  const char* module_name_;
  const char* class_name_;
  Py_ssize_t size_;
  PyTypeObject* type_ = nullptr;
  PyTypeObject* other_ = nullptr;  // the last class seen that is not this one
  bool unusable_ = false;
};

// One entry of a module's list of imported classes. Every entry is bound (size-checked, table fetched)
// whether or not the module uses it, so that a mismatch stops the load; `type`/`table` keep what is used.
struct ClassBinding {
  const char* module;
  const char* name;
  Py_ssize_t size;
  bool has_table;
  PyTypeObject** type = nullptr;
  const void** table = nullptr;

  // The same entry, keeping the bound type (and table) where given.
  constexpr ClassBinding keep(PyTypeObject** type_out, const void** table_out = nullptr) const {
    return {module, name, size, has_table, type_out, table_out};
  }
};

// Binds every entry in order; -1 with an exception pending at the first failure.
int import_classes(std::span<const ClassBinding> bindings);

// One entry of a module's list of imported native functions, checked by exact signature text; `address`
// keeps the function where the module calls it (an entry without one is bound all the same).
struct FunctionBinding {
  const char* module;
  const char* name;
  const char* signature;
  void** address = nullptr;

  constexpr FunctionBinding keep(void** address_out) const { return {module, name, signature, address_out}; }
};

// Binds every entry in order; -1 with an exception pending at the first failure.
int import_functions(std::span<const FunctionBinding> bindings);

// The module's global `name`, else the builtin of that name; NameError when neither exists. New reference.
PyObject* module_global(Module& m, PyObject* name);

// A module imported from the module's body: `name` relative to the module's own package first, then as an
// absolute name (the relative attempt's ImportError becomes the context of a second failure). With a
// `fromlist` the named module itself is returned. New reference, or null with an exception pending.
PyObject* import_module(Module& m, const char* name, PyObject* fromlist);

// `from <module_name> import <name>` into the module's namespace; ImportError "cannot import name ..."
// when the module lacks it.
int import_from(Module& m, const char* module_name, PyObject* name);

// Checks the interpreter version against the version the module was built for; warns on a mismatch.
int check_interpreter_version(const char* dotted_name, int build_major, int build_minor);

}  // namespace vorn
