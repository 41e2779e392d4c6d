// The matrices of a vorn.scene.camera.Camera, computed from its members exactly as its `view`,
// `projection` and `view_projection` attributes compute them (double precision, GLM's conventions), for
// native code that would otherwise read the attribute and unpack a new Matrix4.
#pragma once
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "tensik/rectangle.hpp"
#include "tensik/vector.hpp"
#include "vorn/scene/camera.hpp"

namespace vorn::scene {

inline glm::dvec3 camera_vector(PyObject* vector) {
  auto* v = reinterpret_cast<tensik::Vector3Object*>(vector);
  return {v->x, v->y, v->z};
}

// World to camera; false when eye, target and up span no view (the attributes raise ValueError then).
inline bool camera_view(const CameraObject& camera, glm::dmat4& view) {
  const glm::dvec3 eye = camera_vector(camera.eye), target = camera_vector(camera.target),
                   up = camera_vector(camera.up);
  const glm::dvec3 forward = target - eye;
  const double side = glm::length(glm::cross(forward, up));
  if (!(glm::length(forward) > 0.0) || !(side > 0.0) || !std::isfinite(side)) return false;
  view = glm::lookAt(eye, target, up);
  return true;
}

// Camera to clip space; the aspect ratio takes each viewport extent as at least one pixel.
inline glm::dmat4 camera_projection(const CameraObject& camera) {
  auto* viewport = reinterpret_cast<tensik::RectanglefObject*>(camera.viewport);
  auto extent = [](float low, float high) { return std::max(1.0, static_cast<double>(high) - low); };
  const double aspect = extent(viewport->min_x, viewport->max_x) / extent(viewport->min_y, viewport->max_y);
  return glm::perspective(camera.vertical_fov, aspect, camera.near_distance, camera.far_distance);
}

}  // namespace vorn::scene
