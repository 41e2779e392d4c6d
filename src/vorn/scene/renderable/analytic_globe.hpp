// vorn.scene.renderable.analytic_globe: AnalyticGlobe, the Earth and its atmosphere ray-cast per pixel
// against the WGS-84 ellipsoid and the atmosphere ellipsoid, over a box that encloses the atmosphere. Drawn
// directly with draw(context, orbit_camera); it binds no uniform block and writes no pick identifier.
#pragma once
#include <Python.h>

namespace vorn::scene::renderable {

struct AnalyticGlobeObject;

// Every operation returns None, or null with an exception pending; a Python override is honoured when
// skip_override is 0.
struct AnalyticGlobeTable {
  // Appends the box's eight corners and 36 indices and uploads both buffers.
  PyObject* (*build_mesh_data)(AnalyticGlobeObject* self, int skip_override);  // slot 0 `_build_mesh_data`
  // The globe's constant uniforms (texture units, scattering constants, ellipsoid radii) on `program`.
  PyObject* (*set_uniform_constants)(AnalyticGlobeObject* self, PyObject* program,
                                     int skip_override);  // slot 1 `_set_uniform_constants`
  // The camera's uniforms on `program`: depth coefficient, projection-view, light, eye and its squares.
  PyObject* (*set_uniform_variable)(AnalyticGlobeObject* self, PyObject* program, PyObject* orbit_camera,
                                    int skip_override);  // slot 2 `_set_uniform_variable`
  PyObject* (*draw)(AnalyticGlobeObject* self, PyObject* context, PyObject* orbit_camera, int skip_override);  // 3
};

// Every member holds a strong reference and is None until the constructor sets it; none is host-visible.
struct AnalyticGlobeObject {
  PyObject_HEAD
  const AnalyticGlobeTable* table;
  PyObject* outer_program;       // the globe seen from space
  PyObject* inner_program;       // the globe seen from inside the atmosphere
  PyObject* vertex_buffer;       // PosVertexBuffer: the box's corners, single precision
  PyObject* elementstore;        // IntElementStore: the box's 36 indices
  PyObject* day_texture;         // Texture2D or None
  PyObject* night_texture;       // Texture2D or None
  PyObject* render_state;        // RenderState without culling
  PyObject* vertex_array;        // VertexArray(vertex_description, elementstore)
  PyObject* draw_state;          // DrawState(render_state, a program, vertex_array)
  PyObject* vertex_description;  // VertexDescription: location 0, three floats at byte 0
};

}  // namespace vorn::scene::renderable
