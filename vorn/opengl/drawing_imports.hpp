// The exported variable and native functions that every drawing module binds at load so that a
// mismatch with the GL layer it was built against stops the load; the modules never read or call them.
#pragma once
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn::opengl {

// GLEW_ENUM_MAP of vorn.opengl.value_labels; -1 with an exception pending.
inline int import_enum_map(void** address) {
  return import_variable("vorn.opengl.value_labels", "GLEW_ENUM_MAP", address, signatures::object_variable);
}

// In this order: create_glsl_message_from_string, value_labels, create_uniform_from_type,
// create_uniform_block_member. -1 with an exception pending at the first that fails.
inline int import_drawing_functions(void* addresses[4]) {
  struct FunctionImport {
    const char* module;
    const char* name;
    const char* signature;
  };
  static constexpr FunctionImport functions[] = {
      {"vorn.opengl.glsl.glsl_message", "create_glsl_message_from_string",
       signatures::create_glsl_message_from_string},
      {"vorn.opengl.value_labels", "value_labels", signatures::value_labels},
      {"vorn.opengl.glsl.uniform", "create_uniform_from_type", signatures::create_uniform_from_type},
      {"vorn.opengl.glsl.uniform_block", "create_uniform_block_member", signatures::create_uniform_block_member},
  };
  for (int i = 0; i < 4; ++i) {
    if (import_function(functions[i].module, functions[i].name, &addresses[i], functions[i].signature) < 0) return -1;
  }
  return 0;
}

// The two as load steps of a module that keeps nothing of them.
inline int import_enum_map_step(Module& m) {
  static void* address;
  return import_enum_map(&address) < 0 ? m.fail(__LINE__) : 0;
}
inline int import_drawing_functions_step(Module& m) {
  static void* addresses[4];
  return import_drawing_functions(addresses) < 0 ? m.fail(__LINE__) : 0;
}

}  // namespace vorn::opengl
