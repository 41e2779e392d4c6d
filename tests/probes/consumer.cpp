// vorn_probes.consumer: binds to vorn_probes.provider at load, like every module that uses another one.
// Its body fails when vorn_probes.control.FAIL_CONSUMER_BODY is true.
#include "shape.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;

// Every failure path in body passes this same number to m.fail, so all of them report one place.
constexpr int line_body_check = 30;
// Filled by import_class_with_table in import_classes. area_of uses its type to check arguments
// and its table to call area.
vorn::ImportedClass<ShapeTable> shape;
// Null until import_functions binds it to the provider's exported twice, so twice_of relies on the
// imports having run.
int (*twice)(int, int) = nullptr;
// Receives the address of the provider's counter variable rather than its value. Each dereference
// therefore sees the provider's current object: None before its body runs, then 41.
PyObject** counter = nullptr;

PyObject* twice_of(PyObject*, PyObject* args) {
  int a, b;
  if (!PyArg_ParseTuple(args, "ii", &a, &b)) return nullptr;
  return PyLong_FromLong(twice(a, b));
}
// The dereferenced slot is only borrowed, so Py_NewRef hands the caller its own reference.
PyObject* read_counter(PyObject*, PyObject*) { return Py_NewRef(*counter); }
PyObject* area_of(PyObject*, PyObject* object) {
  // Rejects anything that is not a Shape before the reinterpret_cast below.
  if (vorn::check_argument_type(object, shape.type, "shape", false) < 0) return nullptr;
  auto* self = reinterpret_cast<ShapeObject*>(object);
  // The trailing 0 keeps the override check on, so a Python subclass's area is honoured, as in the
  // provider's area.
  return PyFloat_FromDouble(shape.table->area(self, 0));
}

PyMethodDef methods[] = {
    {"twice", twice_of, METH_VARARGS, nullptr},
    {"counter", read_counter, METH_NOARGS, nullptr},
    {"area_of", area_of, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "consumer", nullptr, -1, methods};

int body(Module& m) {
  vorn::Ref control = vorn::Ref::steal(PyImport_ImportModule("vorn_probes.control"));
  if (!control) return m.fail(line_body_check);
  vorn::Ref flag = vorn::Ref::steal(PyObject_GetAttrString(control.get(), "FAIL_CONSUMER_BODY"));
  if (!flag) return m.fail(line_body_check);
  // A truthy flag makes body raise RuntimeError, so loaded_once is never set.
  if (PyObject_IsTrue(flag.get())) {
    PyErr_SetString(PyExc_RuntimeError, "consumer body failed on request");
    return m.fail(line_body_check);
  }
  // loaded_once appears only when every earlier step of body has succeeded.
  return m.set_attribute("loaded_once", Py_True) < 0 ? m.fail(line_body_check) : 0;
}

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.consumer",
    .source_path = "vorn_probes\\consumer.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      return vorn::import_class_with_table(shape, "vorn_probes.provider", "Shape", sizeof(ShapeObject)) < 0
                 ? m.fail(12)
                 : 0;
    },
    .import_variables = [](Module&) {
      // The provider exports &counter, so the address stored here is a PyObject**.
      return vorn::import_variable("vorn_probes.provider", "counter", reinterpret_cast<void**>(&counter),
                                   vorn::signatures::object_variable);
    },
    .import_functions = [](Module&) {
      // Uses the same twice_signature from shape.hpp that the provider exports under.
      return vorn::import_function("vorn_probes.provider", "twice", reinterpret_cast<void**>(&twice),
                                   twice_signature);
    },
    .body = body,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_consumer() { return module_state.load(); }
