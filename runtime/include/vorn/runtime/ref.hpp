// Owning reference to a Python object: one owner, released on every path.
#pragma once
#include <Python.h>

#include <utility>

namespace vorn {

class Ref {
 public:
  Ref() noexcept = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  // Takes over a new reference (which may be null after a failed call).
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  // Takes a reference of its own to a borrowed object.
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }

  PyObject* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Hands the reference to the caller.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  // A new reference for the caller, keeping this one.
  PyObject* new_ref() const noexcept {
    Py_XINCREF(p_);
    return p_;
  }
  void reset(PyObject* stolen = nullptr) noexcept {
    PyObject* old = std::exchange(p_, stolen);
    Py_XDECREF(old);
  }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

// Replaces a raw object slot (a member that always holds a reference) with a new value; the old value is
// released after the slot is updated, so a destructor running during the release sees a consistent object.
inline void assign_slot(PyObject*& slot, PyObject* value_borrowed) noexcept {
  Py_INCREF(value_borrowed);
  PyObject* old = std::exchange(slot, value_borrowed);
  Py_XDECREF(old);
}

// Sets a flag of an object for as long as the mark lives, whichever way the call ends, and holds the object
// so that the flag outlives any release of it during the call: an operation that calls back into application
// code refuses a nested call of itself on the same object while its mark is set.
class BusyMark {
 public:
  BusyMark(PyObject* owner, bool& flag) noexcept : owner_(Ref::borrow(owner)), flag_(flag) { flag_ = true; }
  ~BusyMark() { flag_ = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  Ref owner_;
  bool& flag_;
};

// Sets the pending exception aside while clean-up that may raise runs (putting an object back as it was after
// a failure), and raises it again when it goes, dropping whatever the clean-up raised.
class KeptError {
 public:
  KeptError() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
  ~KeptError() {
    PyErr_Clear();
    PyErr_Restore(type_, value_, traceback_);
  }
  KeptError(const KeptError&) = delete;
  KeptError& operator=(const KeptError&) = delete;

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

}  // namespace vorn
