// Traceback entries for native functions: a synthetic frame per entry, named by the function's dotted
// path and placed at a line of the module's source, so native errors read like Python ones.
#include <algorithm>
#include <cstdio>
#include <new>

#include "vorn/runtime/module.hpp"
// After Python.h, which module.hpp includes.
#include <frameobject.h>

namespace vorn {

namespace {
constexpr std::size_t cache_growth = 64;

// Saves the pending exception and restores it when leaving the scope.
class PendingError {
 public:
  PendingError() { PyErr_Fetch(&type_, &value_, &traceback_); }
  ~PendingError() { PyErr_Restore(type_, value_, traceback_); }
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;

 private:
  PyObject *type_, *value_, *traceback_;
};
}  // namespace

bool Module::show_implementation_line() {
  if (!settings_) return false;
  PendingError saved;
  PyObject* flag_name = PyUnicode_InternFromString("cline_in_traceback");
  if (!flag_name) {
    PyErr_Clear();
    return false;
  }
  Ref flag;
  PyObject* settings_dict = PyModule_Check(settings_) ? PyModule_GetDict(settings_) : nullptr;
  if (settings_dict) {
    flag = Ref::borrow(PyDict_GetItemWithError(settings_dict, flag_name));
  } else {
    flag = Ref::steal(PyObject_GetAttr(settings_, flag_name));
  }
  PyErr_Clear();
  bool show = false;
  if (!flag) {
    if (PyObject_SetAttr(settings_, flag_name, Py_False) < 0) PyErr_Clear();
  } else {
    int truth = PyObject_IsTrue(flag.get());
    if (truth < 0) PyErr_Clear();
    show = truth > 0;
  }
  Py_DECREF(flag_name);
  return show;
}

PyCodeObject* Module::code_for(const char* function, int implementation_line, int source_line) {
  const int key = implementation_line ? -implementation_line : source_line;
  char name[512];
  if (implementation_line) {
    std::snprintf(name, sizeof name, "%s (%s:%d)", function, def_.source_path, implementation_line);
  } else {
    std::snprintf(name, sizeof name, "%s", function);
  }
  auto position = std::lower_bound(code_cache_.begin(), code_cache_.end(), key,
                                   [](const CachedCode& entry, int k) { return entry.key < k; });
  // Source files compiled into one module can name different functions at the same line: an entry is
  // reused for the same line and the same name only.
  for (; key != 0 && position != code_cache_.end() && position->key == key; ++position) {
    if (PyUnicode_CompareWithASCIIString(position->code->co_name, name) == 0) {
      Py_INCREF(position->code);
      return position->code;
    }
  }
  PyCodeObject* code = PyCode_NewEmpty(def_.source_path, name, source_line);
  if (!code || key == 0) return code;
  const auto index = position - code_cache_.begin();
  try {
    if (code_cache_.size() == code_cache_.capacity()) code_cache_.reserve(code_cache_.size() + cache_growth);
    code_cache_.insert(code_cache_.begin() + index, CachedCode{key, code});
  } catch (const std::bad_alloc&) {
    return code;  // the entry is made all the same, only not kept for the next time
  }
  Py_INCREF(code);
  return code;
}

void Module::add_traceback(const char* owner, const char* member, int implementation_line, int source_line) {
  char function[256];
  std::snprintf(function, sizeof function, "%s.%s", owner, member);
  add_traceback(function, implementation_line, source_line);
}

void Module::add_traceback(const char* function, int implementation_line, int source_line) {
  if (!dict_) return;
  if (implementation_line && !show_implementation_line()) implementation_line = 0;
  // Building the entry must not disturb the exception it annotates.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyCodeObject* code = code_for(function, implementation_line, source_line);
  PyFrameObject* frame = code ? PyFrame_New(PyThreadState_Get(), code, dict_, nullptr) : nullptr;
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  if (frame) PyTraceBack_Here(frame);
  Py_XDECREF(frame);
  Py_XDECREF(code);
}

}  // namespace vorn
