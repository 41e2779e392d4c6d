// vorn_probes.bare_draw: the GL calls of one renderable draw issued straight from C++, as the baseline of
// the renderable draw benchmarks.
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

// scattering_calls(program, scene_binding, scene_buffer, block_binding, block_buffer, world_hi, world_lo,
//                  texture1, texture2, id, vertex_array, index_count, day, night, day_sampler, night_sampler,
//                  iterations) -> nanoseconds for all iterations
// The GL calls of one Earth draw (or, with texture1 = -1, of one SkyScattering draw): the scattering block's
// upload, the texture units (Earth only), both blocks, the uniforms, the draw and the clean-up.
PyObject* scattering_calls(PyObject*, PyObject* args) {
  unsigned program, scene_binding, scene_buffer, block_binding, block_buffer, vertex_array;
  int world_hi, world_lo, texture1, texture2, id, count, iterations;
  unsigned day, night, day_sampler, night_sampler;
  if (!PyArg_ParseTuple(args, "IIIIIiiiiiIiIIIIi", &program, &scene_binding, &scene_buffer, &block_binding,
                        &block_buffer, &world_hi, &world_lo, &texture1, &texture2, &id, &vertex_array, &count, &day,
                        &night, &day_sampler, &night_sampler, &iterations)) {
    return nullptr;
  }
  if (!vorn::require_gl()) return nullptr;
  const bool earth = texture1 >= 0;
  const GLfloat hi[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const GLfloat lo[16] = {};
  GLfloat block[20] = {0, 0, 1, 0, 5.6f, 9.5f, 19.6f, 4e8f, 6537.59f, 4.27e7f, 6378.137f, 0.05f, 0.02f, 0.0314f,
                       0.0126f, 0.00627f, 0.25f, 0.0251f, -0.99f, 0.98f};
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < iterations; ++n) {
    block[7] = static_cast<GLfloat>(n);
    glNamedBufferSubData(block_buffer, 0, sizeof block, block);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (earth) {
      glBindSampler(0, day_sampler);
      glBindTextureUnit(0, day);
      glBindSampler(1, night_sampler);
      glBindTextureUnit(1, night);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, scene_binding, scene_buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, block_binding, block_buffer);
    glProgramUniformMatrix4fv(program, world_hi, 1, GL_FALSE, hi);
    glProgramUniformMatrix4fv(program, world_lo, 1, GL_FALSE, lo);
    if (earth) {
      glProgramUniform1i(program, texture1, 0);
      glProgramUniform1i(program, texture2, 1);
    }
    glProgramUniform1f(program, id, static_cast<float>(n));
    glUseProgram(program);
    glBindVertexArray(vertex_array);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    glBindSampler(0, 0);
    if (earth) glBindSampler(1, 0);
    glBindVertexArray(0);
  }
  glFinish();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return PyLong_FromLongLong(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

PyMethodDef methods[] = {
    {"frustum_calls", frustum_calls, METH_VARARGS, nullptr},
    {"scattering_calls", scattering_calls, METH_VARARGS, nullptr},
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
