// vorn_probes.oldbuild: claims to be built for Python 3.6, to exercise the version check.
#include "vorn/runtime/module.hpp"

namespace {

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "oldbuild", nullptr, -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.oldbuild",
    .source_path = "vorn_probes\\oldbuild.cpp",
    .definition = &definition,
    .build_major = 3,
    .build_minor = 6,
};
vorn::Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_oldbuild() { return module_state.load(); }
