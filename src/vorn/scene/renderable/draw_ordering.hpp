// Instance and operation table of vorn.scene.renderable.draw_ordering.DrawOrdering: the render queue of
// a frame, drawn in order of decreasing camera depth.
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

#include "tensik/transform.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/opengl/scene_state.hpp"

namespace vorn::scene {

struct DrawOrderingObject;

// Both operations print and swallow their errors.
struct DrawOrderingTable {
  void (*draw)(DrawOrderingObject* self, opengl::ContextObject* context, int skip_override);  // slot 0
  void (*queue_draw)(DrawOrderingObject* self, PyObject* renderable, opengl::SceneStateObject* scene_state,
                     tensik::TransformObject* transform, float id, int skip_override);        // slot 1
};

struct DrawOrderingObject {
  PyObject_HEAD
  const DrawOrderingTable* table;
  PyObject* depth_keys;    // list of (depth, index), sorted by draw
  PyObject* queued_draws;  // list of (depth, renderable, scene_state, transform, id), in queue order
  // Per queued entry: how many failed passes it has survived. Bounds the queue when a draw keeps failing.
  std::vector<std::uint8_t> failed_passes;
  bool drawing;            // a pass is walking the queue
};

}  // namespace vorn::scene
