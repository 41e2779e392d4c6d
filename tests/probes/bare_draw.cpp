// vorn_probes.bare_draw: the GL calls of one renderable draw, of a frame of sprites and of a pick read-back
// issued straight from C++, as the baselines of the draw, sprite and read-back benchmarks.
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

// A buffer argument of at least `bytes` bytes, writable when asked; false with the error set.
bool take_buffer(PyObject* object, Py_buffer& view, Py_ssize_t bytes, bool writable) {
  if (PyObject_GetBuffer(object, &view, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) < 0) return false;
  if (view.len >= bytes) return true;
  PyBuffer_Release(&view);
  PyErr_Format(PyExc_ValueError, "a buffer of %zd bytes is needed", bytes);
  return false;
}

long long nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// read_calls(framebuffer, attachment_index, width, height, pixels, iterations) -> nanoseconds for all
// iterations: the identifier read-back of a frame, one glReadPixels of the colour attachment into `pixels`
// (width x height floats).
PyObject* read_calls(PyObject*, PyObject* args) {
  unsigned framebuffer;
  int index, width, height, iterations;
  PyObject* pixels;
  if (!PyArg_ParseTuple(args, "IiiiOi", &framebuffer, &index, &width, &height, &pixels, &iterations)) return nullptr;
  Py_buffer out;
  if (!vorn::require_gl() || !take_buffer(pixels, out, Py_ssize_t{4} * width * height, true)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < iterations; ++n) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
    glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, out.buf);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  const long long elapsed = nanoseconds_since(start);
  PyBuffer_Release(&out);
  return PyLong_FromLongLong(elapsed);
}

// sprite_frame_calls(framebuffer, width, height, program, logz_fcoef_location, logz_near_location, logz_fcoef,
//                    logz_near, sampler, texture, vertex_array, vertex_buffer, records, count, ids, iterations)
//   -> (nanoseconds for all frames, of which in the upload and draw)
// A frame of `count` sprite records (96 bytes each, in drawing order) into a framebuffer with a colour and an
// identifier attachment and depth: the clears, the upload, the blended point draw, then the identifier
// attachment read into `ids` (width x height floats) and glFinish.
PyObject* sprite_frame_calls(PyObject*, PyObject* args) {
  unsigned framebuffer, program, sampler, texture, vertex_array, vertex_buffer;
  int width, height, fcoef_location, near_location, count, iterations;
  double fcoef, near;
  PyObject *records_object, *ids_object;
  if (!PyArg_ParseTuple(args, "IiiIiiddIIIIOiOi", &framebuffer, &width, &height, &program, &fcoef_location,
                        &near_location, &fcoef, &near, &sampler, &texture, &vertex_array, &vertex_buffer,
                        &records_object, &count, &ids_object, &iterations)) {
    return nullptr;
  }
  Py_buffer records, ids;
  if (!vorn::require_gl() || !take_buffer(records_object, records, Py_ssize_t{96} * count, false)) return nullptr;
  if (!take_buffer(ids_object, ids, Py_ssize_t{4} * width * height, true)) {
    PyBuffer_Release(&records);
    return nullptr;
  }
  const GLfloat background[4] = {0.1f, 0.1f, 0.15f, 1.0f}, zero[4] = {}, far = 1.0f;
  long long drawing = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < iterations; ++n) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glClearBufferfv(GL_COLOR, 0, background);
    glClearBufferfv(GL_COLOR, 1, zero);
    glClearBufferfv(GL_DEPTH, 0, &far);
    const auto draw_start = std::chrono::steady_clock::now();
    glNamedBufferData(vertex_buffer, GLsizeiptr{96} * count, records.buf, GL_DYNAMIC_DRAW);
    glProgramUniform1f(program, fcoef_location, static_cast<GLfloat>(fcoef));
    glProgramUniform1f(program, near_location, static_cast<GLfloat>(near));
    glBindSampler(0, sampler);
    glBindTextureUnit(0, texture);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vertex_array);
    glDrawArrays(GL_POINTS, 0, count);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    drawing += nanoseconds_since(draw_start);
    // What the application had: no program, depth writes on, no blending, no depth test.
    glUseProgram(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, ids.buf);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
  }
  const long long elapsed = nanoseconds_since(start);
  PyBuffer_Release(&ids);
  PyBuffer_Release(&records);
  return Py_BuildValue("LL", elapsed, drawing);
}

PyMethodDef methods[] = {
    {"frustum_calls", frustum_calls, METH_VARARGS, nullptr},
    {"scattering_calls", scattering_calls, METH_VARARGS, nullptr},
    {"read_calls", read_calls, METH_VARARGS, nullptr},
    {"sprite_frame_calls", sprite_frame_calls, METH_VARARGS, nullptr},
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
