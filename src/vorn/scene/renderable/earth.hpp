// vorn.scene.renderable.earth: Earth, the WGS-84 ellipsoid drawn with the day image on texture unit 0 and
// the city lights on unit 1, lit by the sun through the atmosphere's scattering block, with one program for
// a camera in space and one for a camera inside the atmosphere.
#pragma once
#include <Python.h>

#include "tensik/transform.hpp"

namespace vorn::scene::renderable {

struct EarthObject;

struct EarthTable {
  PyObject* (*draw)(EarthObject* self, PyObject* context, PyObject* scene_state, tensik::TransformObject* transform,
                    float id, int skip_override);  // slot 0
};

// Every member holds a strong reference and is None until the constructor sets it.
struct EarthObject {
  PyObject_HEAD
  const EarthTable* table;
  PyObject* render_state;      // RenderState shared by both draw states: opaque, culled, depth clamped
  PyObject* inner_draw_state;  // DrawState(render_state, inner_program, geometry.vertex_array)
  PyObject* outer_draw_state;  // DrawState(render_state, outer_program, geometry.vertex_array)
  PyObject* inner_program;     // the ground seen from inside the atmosphere
  PyObject* outer_program;     // the ground seen from space
  PyObject* day_texture;       // Texture2D or None
  PyObject* night_texture;     // Texture2D or None
  PyObject* day_sampler;       // TextureSampler of unit 0
  PyObject* night_sampler;     // TextureSampler of unit 1
  PyObject* geometry;          // ClippedBallGeometry of the Earth
  PyObject* uniform_buffer;    // its own SkyScatteringUniformBuffer
  PyObject* sun_direction;     // Vector3f towards the sun, or None; host property
};

}  // namespace vorn::scene::renderable
