// The shape renderables (Frustum, SensorVolume, Icosahedron, ClippedBall): one instance layout and one
// table, shared by the four classes. Each is drawn as a translucent solid and then as lines over the same
// indices, both passes writing the object's pick identifier.
#pragma once
#include <Python.h>

#include "tensik/transform.hpp"

namespace vorn::scene::renderable {

struct ShapeRenderableObject;

struct ShapeRenderableTable {
  // Binds the scene block, sets the world matrix, colour and identifier, draws triangles then lines
  // through `context.draw` and unbinds the geometry's vertex array. None, or null with an exception
  // pending.
  PyObject* (*draw)(ShapeRenderableObject* self, PyObject* context, PyObject* scene_state,
                    tensik::TransformObject* transform, float id, int skip_override);  // slot 0
};

// Every member holds a strong reference and is None until the constructor sets it.
struct ShapeRenderableObject {
  PyObject_HEAD
  const ShapeRenderableTable* table;
  PyObject* program;       // Program
  PyObject* render_state;  // RenderState, configured once by the constructor
  PyObject* geometry;      // the mesh: `vertex_array` is its first member, `elementstore` its fourth
  PyObject* draw_state;    // DrawState(render_state, program, geometry.vertex_array)
  PyObject* color;         // Vector4f or None; host property `color`
};

}  // namespace vorn::scene::renderable
