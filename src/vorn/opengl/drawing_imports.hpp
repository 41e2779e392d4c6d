// The exported variable and native functions that every drawing module binds at load so that a
// mismatch with the GL layer it was built against stops the load; the modules never read or call them.
#pragma once
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn::opengl {

// GLEW_ENUM_MAP of vorn.opengl.value_labels, as a load step.
inline int import_enum_map_step(Module& m) {
  static void* address;
  return import_variable("vorn.opengl.value_labels", "GLEW_ENUM_MAP", &address, signatures::object_variable) < 0
             ? m.fail(__LINE__)
             : 0;
}

// In this order: create_glsl_message_from_string, value_labels, create_uniform_from_type,
// create_uniform_block_member, as a load step.
inline int import_drawing_functions_step(Module& m) {
  const FunctionBinding functions[] = {catalogue::create_glsl_message_from_string, catalogue::value_labels,
                                       catalogue::create_uniform_from_type, catalogue::create_uniform_block_member};
  return vorn::import_functions(functions) < 0 ? m.fail(__LINE__) : 0;
}

}  // namespace vorn::opengl
