// Instance and operation table of vorn.scene.display.frame_blit.FrameBlit: one texture shown over the
// whole viewport of the current target with one draw of one point.
#pragma once
#include <Python.h>

#include "vorn/opengl/context.hpp"
#include "vorn/opengl/texture.hpp"

namespace vorn::scene::display {

struct FrameBlitObject;

struct FrameBlitTable {
  // Sets "u_s_tex" to unit 0, binds `texture` there (it stays bound), draws the point through the
  // context and unbinds the vertex array. `orbit_camera` is not read. None, or null with an exception.
  PyObject* (*draw)(FrameBlitObject* self, opengl::Texture2DObject* texture, opengl::ContextObject* context,
                    PyObject* orbit_camera, int skip_override);  // slot 0
};

// FrameBlit(): every member is None until the constructor sets it.
struct FrameBlitObject {
  PyObject_HEAD
  const FrameBlitTable* table;
  PyObject* program;             // Program of the "frame_blit" shaders
  PyObject* vertex_buffer;       // PosVertexBuffer holding (0, 0, 0)
  PyObject* render_state;        // copies the source colour, keeps the target's alpha
  PyObject* vertex_array;        // over vertex_description, not indexed
  PyObject* draw_state;          // DrawState(render_state, program, vertex_array)
  PyObject* vertex_description;  // location 0: three floats at byte 0
};

}  // namespace vorn::scene::display
