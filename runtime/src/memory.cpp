// Refusals for want of memory that say what they refused.
#include "vorn/runtime/memory.hpp"

#include <cstdarg>

#include "vorn/runtime/ref.hpp"

namespace vorn {

// Replaces the pending exception with one of the same type whose message reads "what: reason",
// with what formatted like PyUnicode_FromFormat from what_format and the extra arguments. It
// always returns -1. With no exception pending it raises nothing.
int name_refusal(const char* what_format, ...) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const Ref reason_type = Ref::steal(type), reason = Ref::steal(value), reason_traceback = Ref::steal(traceback);
  if (!reason_type) return -1;
  va_list arguments;
  va_start(arguments, what_format);
  const Ref what = Ref::steal(PyUnicode_FromFormatV(what_format, arguments));
  va_end(arguments);
  Ref said = Ref::steal(what && reason ? PyObject_Str(reason.get()) : nullptr);
  // An empty MemoryError message is worded, so a refusal of "buffer of 10 items" reads "buffer of
  // 10 items: out of memory".
  if (said && PyUnicode_GET_LENGTH(said.get()) == 0 &&
      PyErr_GivenExceptionMatches(reason_type.get(), PyExc_MemoryError)) {
    said = Ref::steal(PyUnicode_FromString("out of memory"));
  }
  // If formatting or str() failed, their error (or a fresh MemoryError) stands in place of the
  // original.
  if (!said) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return -1;
  }
  PyErr_Format(reason_type.get(), "%U: %U", what.get(), said.get());
  return -1;
}

}  // namespace vorn
