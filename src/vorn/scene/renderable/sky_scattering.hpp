// vorn.scene.renderable.sky_scattering: the scattering constants of the atmosphere as one std140 uniform
// block (SkyScatteringUniformBuffer), and the atmosphere shell drawn with them (SkyScattering). The earth
// module binds both classes and calls the block's `update` through its table.
#pragma once
#include <Python.h>

#include <cstddef>

#include "tensik/transform.hpp"
#include "tensik/vector.hpp"

namespace vorn::scene::renderable {

// "SkyScatteringBlock", std140, 80 bytes, uploaded whole. The GLSL declaration has no `padding0`: there a
// vec3 takes 16 bytes of alignment but 12 of room, so `inv_wavelength` starts at 16 and `cam_height_sqr`
// fills bytes 28 to 31.
struct SkyScatteringBlock {
  float sun_dir[3];              //  0: unit vector towards the sun (set by update)
  float padding0;                // 12
  float inv_wavelength[3];       // 16: 1 / wavelength^4 of red, green, blue (wavelengths in micrometres)
  float cam_height_sqr;          // 28: squared camera distance from the centre, km^2 (set by update)
  float outer_radius;            // 32: atmosphere radius, km
  float outer_radius_sqr;        // 36
  float inner_radius;            // 40: Earth radius, km
  float kr_esun;                 // 44: Rayleigh constant times sun brightness
  float km_esun;                 // 48: Mie constant times sun brightness
  float kr_4pi;                  // 52
  float km_4pi;                  // 56
  float scale;                   // 60: 1 / (outer_radius - inner_radius)
  float scale_depth;             // 64: scale height as a fraction of the atmosphere's thickness
  float scale_over_scale_depth;  // 68
  float g;                       // 72: Mie asymmetry
  float g_sqr;                   // 76
};
static_assert(sizeof(SkyScatteringBlock) == 80 && offsetof(SkyScatteringBlock, inv_wavelength) == 16 &&
              offsetof(SkyScatteringBlock, cam_height_sqr) == 28 && offsetof(SkyScatteringBlock, g_sqr) == 76);

struct SkyScatteringUniformBufferObject;
struct SkyScatteringObject;

struct SkyScatteringUniformBufferTable {
  // Writes `sun_dir` (as given) and the squared length of `camera_eye_position` into the block and uploads
  // it. Both must be Vector3f (null counts as None, which is refused). None, or null with an exception.
  PyObject* (*update)(SkyScatteringUniformBufferObject* self, tensik::Vector3fObject* sun_dir,
                      tensik::Vector3fObject* camera_eye_position, int skip_override);  // slot 0
};

struct SkyScatteringUniformBufferObject {
  PyObject_HEAD
  const SkyScatteringUniformBufferTable* table;
  PyObject* uniform_buffer;  // UniformBuffer of 80 bytes; None until the constructor made it
  SkyScatteringBlock block;  // the CPU copy, not visible to the host
};

struct SkyScatteringTable {
  // The renderable draw: refreshes the block, binds "SceneStateBlock" and "SkyScatteringBlock", sets the
  // world matrix and identifier and draws the shell with the program the camera's distance chooses.
  PyObject* (*draw)(SkyScatteringObject* self, PyObject* context, PyObject* scene_state,
                    tensik::TransformObject* transform, float id, int skip_override);  // slot 0
};

// Every member is None until the constructor sets it.
struct SkyScatteringObject {
  PyObject_HEAD
  const SkyScatteringTable* table;
  PyObject* render_state;      // RenderState shared by both draw states
  PyObject* outer_draw_state;  // DrawState(render_state, outer_program, geometry.vertex_array)
  PyObject* inner_draw_state;  // DrawState(render_state, inner_program, geometry.vertex_array)
  PyObject* uniform_buffer;    // its own SkyScatteringUniformBuffer
  PyObject* outer_program;     // the shell seen from space
  PyObject* inner_program;     // the sky seen from inside the atmosphere
  PyObject* geometry;          // ClippedBallGeometry of the atmosphere
  PyObject* sun_direction;     // Vector3f towards the sun, or None; host property
};

}  // namespace vorn::scene::renderable
