/*
 * Loads a native module in a fixed order. It checks the running interpreter's major.minor against
 * the build's, creates the module, gives it builtins and the runtime settings module, makes its
 * string constants, shares the GL context table and registers it in sys.modules, then runs the
 * definition's load steps in turn. File-level globals hold the module being loaded and an empty
 * tuple, empty bytes and the "__test__" name, which are made once and kept across loads. Any
 * failure adds a traceback entry named "init <dotted name>", unregisters the module if this load
 * registered it, and returns null with the exception pending. Modules publish native addresses as
 * capsules in an export table attribute.
 */
#include "vorn/runtime/module.hpp"

#include <cstdio>
#include <cstring>

#include "vorn/runtime/gl_contexts.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn {

namespace {
// Set at the start of each load; this_module must only be called once a load has set it.
Module* current_module = nullptr;
PyObject* empty_tuple = nullptr;
PyObject* empty_bytes = nullptr;
PyObject* test_name = nullptr;  // "__test__"
}  // namespace

Module& this_module() { return *current_module; }
void set_this_module(Module& module) { current_module = &module; }

// The table ends at the first record with no destination. size counts a terminating NUL, so size 4
// yields 3 bytes or characters. Records with neither unicode_text nor native_text become bytes.
// Objects made before a failure stay in their destinations.
int create_module_strings(std::span<const ModuleStringRecord> table) {
  for (const ModuleStringRecord& record : table) {
    if (!record.destination) break;
    PyObject* object;
    if (!record.unicode_text && !record.native_text) {
      object = PyBytes_FromStringAndSize(record.text, record.size - 1);
    } else if (record.make_interned) {
      object = PyUnicode_InternFromString(record.text);
    } else if (record.codec) {
      object = PyUnicode_Decode(record.text, record.size - 1, record.codec, nullptr);
    } else {
      object = PyUnicode_DecodeUTF8(record.text, record.size - 1, nullptr);
    }
    if (!object) return -1;
    *record.destination = object;
    // Each object is hashed here, so a hashing failure is a load failure.
    if (PyObject_Hash(object) == -1) return -1;
  }
  return 0;
}

int check_interpreter_version(const char* dotted_name, int build_major, int build_minor) {
  // Compare the whole major.minor: with two-digit minor versions a prefix comparison would take 3.1
  // for 3.11.
  char build[16];
  std::snprintf(build, sizeof build, "%d.%d", build_major, build_minor);
  char running[16] = {};
  const char* version = Py_GetVersion();
  std::size_t n = 0;
  // Copies digits and the first dot, stopping at the second dot or any other character: "3.11.4
  // (main, ...)" gives "3.11".
  for (int dots = 0; version[n] && n + 1 < sizeof running; ++n) {
    if (version[n] == '.' && ++dots == 2) break;
    if (version[n] != '.' && (version[n] < '0' || version[n] > '9')) break;
    running[n] = version[n];
  }
  if (std::strcmp(build, running) == 0) return 0;
  char message[200];
  std::snprintf(message, sizeof message,
                "compiletime version %s of module '%.100s' does not match runtime version %s", build,
                dotted_name, running);
  // A mismatch only warns; -1 comes back only if the warning is raised as an error.
  return PyErr_WarnEx(nullptr, message, 1);
}

// The table is created as a dict on first export. Each address is wrapped in a capsule named by
// its signature, which an importer must name to read it. A second export under the same name
// replaces the first.
int Module::export_address(const char* name, void* address, const char* signature) {
  Ref table = Ref::steal(PyObject_GetAttrString(module_, names::export_table));
  if (!table) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    table = Ref::steal(PyDict_New());
    if (!table || PyObject_SetAttrString(module_, names::export_table, table.get()) < 0) return -1;
  }
  Ref capsule = Ref::steal(PyCapsule_New(address, signature, nullptr));
  if (!capsule) return -1;
  return PyDict_SetItemString(table.get(), name, capsule.get());
}

int Module::set_attribute(const char* name, PyObject* value) {
  return PyObject_SetAttrString(module_, name, value);
}

PyObject* Module::load() {
  // A second load returns the same module with a new reference, running no step again.
  if (module_) return Py_NewRef(module_);
  set_this_module(*this);
  const ModuleDefinition& d = def_;

  if (check_interpreter_version(d.dotted_name, d.build_major, d.build_minor) < 0) return nullptr;
  // Made once for every module and never released.
  if (!empty_tuple && !(empty_tuple = PyTuple_New(0))) return nullptr;
  if (!empty_bytes && !(empty_bytes = PyBytes_FromStringAndSize("", 0))) return nullptr;

  module_ = PyModule_Create(d.definition);
  if (!module_) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "init %s", d.dotted_name);
    return nullptr;
  }
  bool registered_here = false;
  auto failed = [&](int source_line) -> PyObject* {
    where_.source_line = source_line;
    if (dict_) {
      char name[256];
      std::snprintf(name, sizeof name, "init %s", d.dotted_name);
      add_traceback(name, 0, where_.source_line);
    }
    // A half-built module must not stay importable: a later import would silently return it.
    if (registered_here) {
      PyObject* modules = PyImport_GetModuleDict();
      // The entry is removed only if it is still this module. The load's exception is set aside so
      // that the deletion cannot replace it.
      if (PyDict_GetItemString(modules, d.dotted_name) == module_) {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        if (PyDict_DelItemString(modules, d.dotted_name) < 0) PyErr_Clear();
        PyErr_Restore(type, value, tb);
      }
    }
    Py_CLEAR(module_);
    return nullptr;
  };
  // The steps build tables and texts in C++ containers: a failed allocation is the load's MemoryError.
  auto run = [&](LoadStep step) -> bool {
    where_ = {1, 0};
    int status = 0;
    return !step || (allocate_or_raise([&] { status = step(*this); }) == 0 && status == 0);
  };

  PyObject* dict = PyModule_GetDict(module_);
  if (!dict) return failed(1);
  // dict_ outlives a failed load, which clears module_, so a retry replaces it with the new
  // module's dictionary.
  if (!dict_) dict_ = Py_NewRef(dict);
  else Py_SETREF(dict_, Py_NewRef(dict));
  if (!(builtins_ = PyImport_AddModule("builtins"))) return failed(1);
  if (!(settings_ = PyImport_AddModule(names::runtime_settings))) return failed(1);
  if (PyObject_SetAttrString(module_, "__builtins__", builtins_) < 0) return failed(1);
  if (!test_name && !(test_name = PyUnicode_InternFromString("__test__"))) return failed(1);
  if (create_module_strings(d.strings) < 0) return failed(1);
  // Every module that makes or deletes GL objects must see the same contexts.
  if (gl::share_context_table() < 0) return failed(1);

  PyObject* modules = PyImport_GetModuleDict();
  PyObject* existing = PyDict_GetItemString(modules, d.dotted_name);
  // A module already in sys.modules is left as is and is not removed on failure.
  if (!existing) {
    if (PyErr_Occurred() || PyDict_SetItemString(modules, d.dotted_name, module_) < 0) return failed(1);
    registered_here = true;
  }

  // Cached builtins and constants come before every other step, which may use them.
  if (!run(d.init_cached_builtins) || !run(d.init_cached_constants)) return failed(where_.source_line);
  // Cannot fail but for want of memory; its result is ignored.
  if (d.init_module_variables && allocate_or_raise([&] { d.init_module_variables(*this); }) < 0) return failed(1);
  // The steps run in this order, and the first that fails stops the load.
  for (LoadStep step : {d.export_variables, d.export_functions, d.init_classes, d.import_classes,
                        d.import_variables, d.import_functions, d.body}) {
    if (!run(step)) return failed(where_.source_line);
  }
  // A fresh "__test__" dict is put in the module before the after_test step runs.
  Ref test = Ref::steal(PyDict_New());
  if (!test || PyDict_SetItem(dict_, test_name, test.get()) < 0) return failed(1);
  if (!run(d.after_test)) return failed(where_.source_line);
  return Py_NewRef(module_);
}

}  // namespace vorn
