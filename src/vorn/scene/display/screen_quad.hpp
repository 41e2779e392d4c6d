// The single-point quad that the frame blit and the window content draw: a PosVertexBuffer holding one
// position (0, 0, 0), drawn as one GL point that the program's geometry stage widens into a rectangle.
// Compiled into each module that draws one; the module hands over the classes it bound at load.
#pragma once
#include <Python.h>

#include "vorn/opengl/context.hpp"

namespace vorn::scene::display {

struct ScreenQuadClasses {
  PyTypeObject* program;
  PyTypeObject* pos_vertex_buffer;
  PyTypeObject* vector3f;
  PyTypeObject* vertex_description;
  PyTypeObject* vertex_attribute;
  PyTypeObject* vertex_array;
  PyTypeObject* render_state;
  PyTypeObject* blending;
  PyTypeObject* depth_range;
  PyTypeObject* draw_state;
};

// The owner's member slots, each set as soon as its object is made (so a failure releases what exists).
struct ScreenQuadMembers {
  PyObject*& program;
  PyObject*& vertex_buffer;
  PyObject*& vertex_description;
  PyObject*& vertex_array;
  PyObject*& render_state;
  PyObject*& draw_state;
};

// Interned names the helpers use; each module that compiles this in lists them in its string table.
extern PyObject* str_uniforms;
extern PyObject* str_value;

// Builds the program from `program_arguments` (vertex, fragment, geometry file), the vertex buffer with
// the one position made from `origin_arguments`, its description and array, and a render state whose
// blending copies the source colour and keeps the target's alpha (the far depth at 1.0 when `far_depth`),
// then the draw state. -1 with an exception pending at the first failing step.
int build_screen_quad(const ScreenQuadClasses& classes, PyObject* program_arguments, PyObject* origin_arguments,
                      const ScreenQuadMembers& members, bool far_depth);

// `program.uniforms[name].value = value`, the mapping fetched anew.
int set_uniform(PyObject* program, PyObject* name, PyObject* value);

// The number of positions the quad's buffer holds (its draw count); -1 with TypeError when the member no
// longer holds the buffer (the collector cleared it).
int quad_position_count(const ScreenQuadClasses& classes, PyObject* vertex_buffer);

// The vertex array's own unbind; -1 with an exception pending.
int unbind_quad(const ScreenQuadClasses& classes, PyObject* vertex_array);

}  // namespace vorn::scene::display
