// vorn_probes.bare_draw: the GL calls of one shape draw issued straight from C++, as the baseline of the
// renderable draw benchmark.
#include <GL/glew.h>

#include <chrono>

#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/module.hpp"

namespace {

// frustum_calls(program, block_binding, uniform_buffer, world_hi, world_lo, color, id, vertex_array,
//               index_count, iterations) -> nanoseconds for all iterations
PyObject* frustum_calls(PyObject*, PyObject* args) {
  unsigned program, binding, buffer, vertex_array;
  int world_hi, world_lo, color, id, count, iterations;
  if (!PyArg_ParseTuple(args, "IIIiiiiIii", &program, &binding, &buffer, &world_hi, &world_lo, &color, &id,
                        &vertex_array, &count, &iterations)) {
    return nullptr;
  }
  if (!vorn::require_gl()) return nullptr;
  const GLfloat hi[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const GLfloat lo[16] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < iterations; ++n) {
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    glProgramUniformMatrix4fv(program, world_hi, 1, GL_FALSE, hi);
    glProgramUniformMatrix4fv(program, world_lo, 1, GL_FALSE, lo);
    glProgramUniform4f(program, color, 0.25f, 0.5f, 0.75f, 0.5f);
    glProgramUniform1f(program, id, static_cast<float>(n));
    glUseProgram(program);
    glBindVertexArray(vertex_array);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    glDrawElements(GL_LINES, count, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
  }
  glFinish();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return PyLong_FromLongLong(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

PyMethodDef methods[] = {
    {"frustum_calls", frustum_calls, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "bare_draw", nullptr, -1, methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.bare_draw",
    .source_path = "vorn_probes\\bare_draw.cpp",
    .definition = &definition,
};
vorn::Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_bare_draw() { return module_state.load(); }
