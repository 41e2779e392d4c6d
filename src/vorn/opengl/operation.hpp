// Typed-operation helpers of the GL object classes: Python override dispatch and error reporting under the
// operation's dotted name, with the traceback line of the calling statement.
#pragma once
#include <Python.h>

#include <source_location>

#include "vorn/runtime/classes.hpp"

namespace vorn::opengl {

// One typed operation: its interned name (looked up for overrides), its host wrapper, its dotted name.
struct Operation {
  PyObject* const* name;
  void* wrapper;
  const char* qualified;
};

// Adds a traceback entry for `op` at the caller's line; returns null for `return fail(op);`.
inline PyObject* fail(const Operation& op, std::source_location where = std::source_location::current()) {
  const int line = static_cast<int>(where.line());
  this_module().add_traceback(op.qualified, line, line);
  return nullptr;
}

// `result`, with a traceback entry for `op` when it is null.
inline PyObject* traced(const Operation& op, PyObject* result,
                        std::source_location where = std::source_location::current()) {
  if (!result) fail(op, where);
  return result;
}

// Reports the pending error of an operation that never raises: traceback entry, then unraisable.
inline void report(const Operation& op, std::source_location where = std::source_location::current()) {
  fail(op, where);
  report_unraisable(op.qualified);
}

// Object result: true when a Python override ran in place of the body; `result` is its result, or null with
// an exception pending (`return traced(op, result);`).
template <class... A>
bool overridden(const Operation& op, int skip_override, void* self, PyObject*& result, const A&... arguments) {
  return !skip_override &&
         dispatch_object(static_cast<PyObject*>(self), *op.name, op.wrapper, result, arguments...) == Dispatch::handled;
}

// Plain result: true when a Python override ran; its errors were reported and `result` is then neutral.
template <class R, class... A>
bool overridden_plain(const Operation& op, int skip_override, void* self, R& result, const A&... arguments) {
  return !skip_override && dispatch_plain(static_cast<PyObject*>(self), *op.name, op.wrapper, op.qualified, result,
                                          arguments...) == Dispatch::handled;
}

// Casts a host wrapper of any calling convention for Operation::wrapper.
template <class F>
void* wrapper_address(F function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace vorn::opengl
