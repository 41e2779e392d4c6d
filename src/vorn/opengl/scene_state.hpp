// vorn.opengl.scene_state: SceneState, what one scene is drawn with: its camera, its clear state, its
// render target and the uniform buffer of the scene block "SceneStateBlock" that every scene shader reads.
//
// The camera may be any object. Context.begin_scene fills the block from its host attributes `eye`
// (Vector3), `view` and `projection` (Matrix4), `near`, `far` and `logz_fcoef` (numbers); a None camera
// gives identity matrices, an eye at the origin and no logarithmic depth.
//
// The frame buffer is a FrameBuffer, a BackBuffer or None; None draws into whatever framebuffer is bound
// when the scene begins (a pick target between its begin and end, for example).
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstddef>

#include "tensik/rectangle.hpp"

namespace vorn::opengl {

// "SceneStateBlock", std140; the GLSL declaration is in scene_state_include.hpp.
struct SceneBlock {
  GLfloat view_projection_hi[16];  //   0: projection * view * translate(eye), column-major, high part
  GLfloat view_projection_lo[16];  //  64:   and the remainder: hi + lo is the double matrix
  GLfloat eye_hi[4];               // 128: eye position in km (w = 0), high part
  GLfloat eye_lo[4];               // 144:   and the remainder
  GLfloat viewport[4];             // 160: x, y, width, height in pixels
  GLfloat logz_fcoef;              // 176: 2 / log2(far + 1); 0 turns logarithmic depth off
  GLfloat near_distance;           // 180: km
  GLfloat far_distance;            // 184: km
  GLfloat padding;                 // 188
};
static_assert(sizeof(SceneBlock) == 192 && offsetof(SceneBlock, viewport) == 160 &&
              offsetof(SceneBlock, logz_fcoef) == 176);

struct SceneStateObject;

struct SceneStateTable {
  // The scene's drawing area changes size: the frame buffer is resized (at least 1 x 1) and a camera
  // with a `viewport` attribute gets the rectangle. Returns None.
  PyObject* (*resize)(SceneStateObject* self, tensik::RectanglefObject* rectangle, int skip_override);  // 0
  // Writes the scene block for the given viewport from the camera and uploads it. Returns None.
  PyObject* (*update_uniform_buffer)(SceneStateObject* self, GLint x, GLint y, GLint width, GLint height,
                                     int skip_override);  // 1
};

// SceneState(): camera None, a new ClearState, frame buffer None and a 192-byte UniformBuffer.
struct SceneStateObject {
  PyObject_HEAD
  const SceneStateTable* table;
  PyObject* camera;          // any object, or None
  PyObject* clear_state;     // ClearState
  PyObject* frame_buffer;    // FrameBuffer, BackBuffer or None
  PyObject* uniform_buffer;  // UniformBuffer holding the SceneBlock
};

}  // namespace vorn::opengl
