// Binding between modules: classes checked by exact instance size, native functions and variables
// checked by exact signature text.
#include <cstring>

#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn {

// Returns a new reference to the class, importing its module if needed. The size test compares the
// class's instance size with the one this code was built against, so a class with another layout
// is refused with ValueError rather than read at the wrong offsets.
PyTypeObject* import_class(const char* module_name, const char* class_name, Py_ssize_t expected_size) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) return nullptr;
  Ref found = Ref::steal(PyObject_GetAttrString(module.get(), class_name));
  if (!found) return nullptr;
  if (!PyType_Check(found.get())) {
    PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module_name, class_name);
    return nullptr;
  }
  Py_ssize_t size = reinterpret_cast<PyTypeObject*>(found.get())->tp_basicsize;
  if (size != expected_size) {
    PyErr_Format(PyExc_ValueError, "%.200s.%.200s has the wrong size, try recompiling. Expected %zd, got %zd",
                 module_name, class_name, expected_size, size);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(found.release());
}

// Looks only in sys.modules and never imports. A class found with the right size is kept in type_;
// a name that is missing, is not a class or has another size sets unusable_. Any error raised
// here, such as AttributeError, is dropped.
void LazyClass::bind() {
  // Leaves any pending exception as it is and raises none of its own.
  PyObject *pending_type, *pending_value, *pending_traceback;
  PyErr_Fetch(&pending_type, &pending_value, &pending_traceback);
  Ref name = Ref::steal(PyUnicode_FromString(module_name_));
  Ref module = name ? Ref::steal(PyImport_GetModule(name.get())) : Ref();
  if (module) {
    Ref found = Ref::steal(PyObject_GetAttrString(module.get(), class_name_));
    if (found && PyType_Check(found.get()) &&
        reinterpret_cast<PyTypeObject*>(found.get())->tp_basicsize == size_) {
      type_ = reinterpret_cast<PyTypeObject*>(found.release());  // kept for the life of the process
    } else {
      unusable_ = true;
    }
  }
  // A module that is not loaded yet is looked for again when the next unknown class comes.
  PyErr_Clear();
  PyErr_Restore(pending_type, pending_value, pending_traceback);
}

// The capsule is looked up under the key ready_class stores it at, and read with a null name, as
// ready_class creates it. A missing key raises KeyError; every failure returns null with an
// exception set.
void* fetch_operation_table(PyTypeObject* type) {
  Ref key = Ref::steal(PyUnicode_InternFromString(names::operation_table));
  if (!key) return nullptr;
  Ref capsule = Ref::steal(PyObject_GetItem(type->tp_dict, key.get()));
  if (!capsule) return nullptr;
  void* table = PyCapsule_GetPointer(capsule.get(), nullptr);
  if (!table && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
  }
  return table;
}

// Stops at the first failure, leaving the outputs of earlier bindings written. Each class
// reference is kept, not released.
int import_classes(std::span<const ClassBinding> bindings) {
  for (const ClassBinding& binding : bindings) {
    PyTypeObject* type = import_class(binding.module, binding.name, binding.size);
    if (!type) return -1;
    const void* table = binding.has_table ? fetch_operation_table(type) : nullptr;
    if (binding.has_table && !table) return -1;
    if (binding.type) *binding.type = type;
    if (binding.table) *binding.table = table;
  }
  return 0;
}

namespace {
int import_address(const char* module_name, const char* name, void** address, const char* signature,
                   const char* kind) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) return -1;
  Ref table = Ref::steal(PyObject_GetAttrString(module.get(), names::export_table));
  if (!table) return -1;
  // A table that is not a dict counts as exporting nothing. The capsule is borrowed, held by the
  // table for the length of this call.
  PyObject* capsule = PyDict_Check(table.get()) ? PyDict_GetItemString(table.get(), name) : nullptr;
  if (!capsule) {
    PyErr_Format(PyExc_ImportError, "%.200s does not export expected C %s %.200s", module_name, kind, name);
    return -1;
  }
  // The capsule's name is its signature text, compared byte for byte with the expected one; a
  // capsule with no name prints as (null).
  if (!PyCapsule_IsValid(capsule, signature)) {
    const char* got = PyCapsule_GetName(capsule);
    if (!got && PyErr_Occurred()) return -1;
    PyErr_Format(PyExc_TypeError, "C %s %.200s.%.200s has wrong signature (expected %.500s, got %.500s)", kind,
                 module_name, name, signature, got ? got : "(null)");
    return -1;
  }
  *address = PyCapsule_GetPointer(capsule, signature);
  return *address ? 0 : -1;
}
}  // namespace

int import_function(const char* module_name, const char* name, void** address, const char* signature) {
  return import_address(module_name, name, address, signature, "function");
}

int import_variable(const char* module_name, const char* name, void** address, const char* signature) {
  return import_address(module_name, name, address, signature, "variable");
}

// A binding with no address slot only checks that the function is exported with the right
// signature.
int import_functions(std::span<const FunctionBinding> bindings) {
  for (const FunctionBinding& binding : bindings) {
    void* unused = nullptr;
    if (import_function(binding.module, binding.name, binding.address ? binding.address : &unused,
                        binding.signature) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace vorn
