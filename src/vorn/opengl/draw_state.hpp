// vorn.opengl.draw_state: DrawState, what one draw call is made with.
#pragma once
#include <Python.h>

namespace vorn::opengl {

// DrawState(render_state, program, vertex_array): a RenderState, a Program and a VertexArray (each may be
// None until set; Context.draw refuses an incomplete draw state). All three are read-write attributes; a
// draw uses what the draw state holds at that moment. No typed operations.
struct DrawStateObject {
  PyObject_HEAD
  PyObject* render_state;
  PyObject* program;
  PyObject* vertex_array;
};

}  // namespace vorn::opengl
