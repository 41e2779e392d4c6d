// vorn.scene.camera: a perspective camera in kilometres in the Earth-centred frame.
//
// Host attributes: `eye`, `target`, `up` (Vector3, the same objects that were assigned), `vertical_fov`
// (radians), `near`, `far` (kilometres), `viewport` (Rectanglef in pixels, the object given); derived
// on every read: `view`, `projection`, `view_projection` (= projection * view, new Matrix4 objects,
// column-major) and `logz_fcoef` = 2 / log2(far + 1), the logarithmic-depth coefficient of the scene
// shaders. The aspect ratio is the viewport's width / height, each taken as at least 1 pixel.
#pragma once
#include <Python.h>

#include "tensik/vector.hpp"

namespace vorn::scene {

struct CameraObject;

struct CameraTable {
  // Distance from the eye to `position` in kilometres; never raises.
  double (*compute_depth)(CameraObject* self, tensik::Vector3Object* position, int skip_override);  // slot 0
};

struct CameraObject {
  PyObject_HEAD
  const CameraTable* table;
  PyObject* eye;        // Vector3
  PyObject* target;     // Vector3
  PyObject* up;         // Vector3
  PyObject* viewport;   // Rectanglef
  double vertical_fov;  // radians, in (0, pi)
  double near_distance; // host `near`: > 0 and < far
  double far_distance;  // host `far`
};

}  // namespace vorn::scene
