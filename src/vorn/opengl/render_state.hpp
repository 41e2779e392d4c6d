// vorn.opengl.render_state: the fixed-function settings a draw needs (culling, depth, stencil, scissor,
// blending, masks), grouped in component objects that a RenderState owns. The Context applies a render
// state before each draw, changing only what differs from the GL state it last set.
//
// Every setting is 32 bits wide (flags are int32 0/1, enumerations GLenum). Member order is part of the
// interface: modules write some settings by position. The RenderState's members count from 1 after the
// object header; the 6th is `depth_range`, the 8th `blending`. Written by position elsewhere:
//   blending settings 2..6 = 1, 1, 0, 0, 1: enabled = true, source_rgb_factor = GL_ONE,
//     source_alpha_factor = GL_ZERO, destination_rgb_factor = GL_ZERO, destination_alpha_factor = GL_ONE
//     (the source colour replaces the target's, the target keeps its alpha);
//   depth_range setting 2 = 1: far = 1.0.
// Write them by name (set_opaque_copy below does the first), never by offset.
//
// None of these classes has typed operations, so none has a table pointer.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>

namespace vorn::opengl {

struct PrimitiveRestartObject {
  PyObject_HEAD
  std::int32_t enabled;  // false
  GLuint index;          // 0
};

struct FacetCullingObject {
  PyObject_HEAD
  std::int32_t enabled;  // false
  GLenum face;           // GL_BACK: the faces culled
  GLenum winding_order;  // GL_CCW: the winding of front faces (GL_CW or GL_CCW)
};

struct ScissorTestObject {
  PyObject_HEAD
  std::int32_t enabled;  // false
  std::int32_t x;        // 0; the box in window pixels
  std::int32_t y;        // 0
  std::int32_t width;    // 0, never negative
  std::int32_t height;   // 0, never negative
};

struct StencilTestFaceObject {
  PyObject_HEAD
  GLenum stencil_fail_operation;             // GL_KEEP
  GLenum depth_fail_stencil_pass_operation;  // GL_KEEP
  GLenum depth_pass_stencil_pass_operation;  // GL_KEEP
  GLenum function;                           // GL_ALWAYS
  std::int32_t reference_value;              // 0
  GLuint mask;                               // 0xFFFFFFFF
};

struct StencilTestObject {
  PyObject_HEAD
  std::int32_t enabled;  // false
  PyObject* front_face;  // StencilTestFace
  PyObject* back_face;   // StencilTestFace
};

struct DepthTestObject {
  PyObject_HEAD
  std::int32_t enabled;  // true: depth writes only happen while the test is on
  GLenum function;       // GL_LESS
};

struct DepthRangeObject {
  PyObject_HEAD
  GLfloat near_value;  // 0.0, host name `near`
  GLfloat far_value;   // 1.0, host name `far`
};

struct ColorMaskObject {
  PyObject_HEAD
  std::int32_t red;    // true
  std::int32_t green;  // true
  std::int32_t blue;   // true
  std::int32_t alpha;  // true
};

struct BlendingObject {
  PyObject_HEAD
  GLenum equation;                   // GL_FUNC_ADD, for colour and alpha
  std::int32_t enabled;              // false
  GLenum source_rgb_factor;          // GL_ONE
  GLenum source_alpha_factor;        // GL_ONE
  GLenum destination_rgb_factor;     // GL_ZERO
  GLenum destination_alpha_factor;   // GL_ZERO
};

struct RenderStateObject {
  PyObject_HEAD
  PyObject* primitive_restart;  // 1 PrimitiveRestart
  PyObject* facet_culling;      // 2 FacetCulling
  PyObject* scissor_test;       // 3 ScissorTest
  PyObject* stencil_test;       // 4 StencilTest
  PyObject* depth_test;         // 5 DepthTest
  PyObject* depth_range;        // 6 DepthRange
  PyObject* color_mask;         // 7 ColorMask
  PyObject* blending;           // 8 Blending
  std::int32_t depth_mask;           // true: depth writes on
  std::int32_t depth_clamp_enabled;  // false: clip at the near and far planes
};

// The settings that the window quad and the frame blit use: the source colour replaces the target's,
// the target keeps its alpha.
inline void set_opaque_copy(BlendingObject* blending) {
  blending->enabled = 1;
  blending->source_rgb_factor = GL_ONE;
  blending->source_alpha_factor = GL_ZERO;
  blending->destination_rgb_factor = GL_ZERO;
  blending->destination_alpha_factor = GL_ONE;
}

}  // namespace vorn::opengl
