// C++ allocations on paths from Python: no C++ exception may cross the C API, so a failed allocation
// becomes MemoryError where it happens.
#pragma once
#include <Python.h>

#include <new>
#include <stdexcept>

namespace vorn {

// Runs `allocate`, which throws only for want of memory (std::bad_alloc, or std::length_error for a size
// no container can hold): 0, or -1 with MemoryError pending.
template <class Allocate>
int allocate_or_raise(Allocate&& allocate) noexcept {
  try {
    allocate();
    return 0;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  PyErr_NoMemory();
  return -1;
}

// Makes room for one more element, growing geometrically, so that the next push_back cannot throw: 0, or
// -1 with MemoryError pending.
template <class Vector>
int reserve_one_more(Vector& vector) noexcept {
  if (vector.size() < vector.capacity()) return 0;
  return allocate_or_raise([&] { vector.reserve(vector.size() < 8 ? 8 : 2 * vector.size()); });
}

// Says what was being made when the pending exception was raised: raises it again, of its own type, as
// "<what>: <its message>" ("out of memory" for a MemoryError without one), `what` formatted as by PyErr_Format.
// Returns -1.
int name_refusal(const char* what_format, ...);

}  // namespace vorn
