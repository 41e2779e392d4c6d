// vorn_probes.context_table: what the process's table of GL contexts holds, read through the table every
// module shares.
#include "vorn/runtime/gl_contexts.hpp"
#include "vorn/runtime/module.hpp"

namespace {

// waiting_names() -> the number of GL names waiting for a context the table knows (or its group) that is not
// current
PyObject* waiting_names(PyObject*, PyObject*) { return PyLong_FromSize_t(*vorn::gl::detail::waiting_names); }

// names_waiting_alone() -> of them, the vertex arrays and framebuffers, which wait for their context alone
PyObject* names_waiting_alone(PyObject*, PyObject*) {
  return PyLong_FromSize_t(*vorn::gl::detail::names_waiting_alone);
}

// names_waiting_orphaned() -> names waiting for share groups none of whose contexts the table knows
PyObject* names_waiting_orphaned(PyObject*, PyObject*) {
  return PyLong_FromSize_t(*vorn::gl::detail::names_waiting_orphaned);
}

PyMethodDef methods[] = {
    {"waiting_names", waiting_names, METH_NOARGS, nullptr},
    {"names_waiting_alone", names_waiting_alone, METH_NOARGS, nullptr},
    {"names_waiting_orphaned", names_waiting_orphaned, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "context_table", nullptr, -1, methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.context_table",
    .source_path = "vorn_probes\\context_table.cpp",
    .definition = &definition,
};
vorn::Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_context_table() { return module_state.load(); }
