// vorn.opengl.glsl.glsl_message: one parsed line of a shader compiler log, and GlslException, raised when a
// shader stage or a program does not build.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

#include "vorn/runtime/names.hpp"

namespace vorn::opengl::glsl {

// GlslMessage(source, line, column, severity, text); no operation table.
struct GlslMessageObject {
  PyObject_HEAD
  PyObject* source;    // str: the file or include the message is about
  std::int32_t line;   // 1-based; 0 when the log line had no position
  std::int32_t column; // 0 when the driver gives none
  PyObject* severity;  // str: "error", "warning", ...; "" when unknown
  PyObject* text;      // str
};

// Exported as "create_glsl_message_from_string": parses one compiler log line. Source number 0 of the log
// is `file_name`, number k is item k-1 of the tuple `include_names` (None: no includes). A line in no known
// format becomes a message without position whose text is the whole line. New reference, or null.
using CreateGlslMessageFromString = PyObject* (*)(PyObject* log_line, PyObject* file_name,
                                                  PyObject* include_names, int skip_override);

}  // namespace vorn::opengl::glsl
