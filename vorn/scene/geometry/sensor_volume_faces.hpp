// The surfaces of an azimuth/elevation/range sensor volume, as an ordered list of quads and triangles.
//
// Pure geometry: each builder hands its primitives, in order, to a sink with
//   bool quad(const Point3&, const Point3&, const Point3&, const Point3&)
//   bool triangle(const Point3&, const Point3&, const Point3&)
// that returns false to stop (with its error pending). The mesh module's sink makes the Vector3 objects;
// a test or benchmark sink can simply collect the points.
#pragma once
#include <cmath>
#include <cstdint>

#include "vorn/scene/geometry/point3.hpp"

namespace vorn::scene::geometry {

struct SensorVolumeLimits {
  double az_min, az_max, el_min, el_max;  // radians
  double near_range, far_range;
  std::int32_t az_precision, el_precision;  // numbers of steps
};

inline constexpr double epsilon = 1e-7;
inline constexpr double half_pi = 1.5707963267948966;
inline constexpr double two_pi = 6.283185307179586;

// How a builder ended. A zero precision is refused before any primitive is emitted.
enum class FaceStatus { done, zero_precision, stopped };

// A span of 2*pi - epsilon or more (or NaN) is a full circle and has no azimuth walls.
inline bool has_walls(const SensorVolumeLimits& l) { return two_pi - (l.az_max - l.az_min) >= epsilon; }
inline bool has_upper_surface(const SensorVolumeLimits& l) { return half_pi - l.el_max > epsilon; }
inline bool has_near_cap(const SensorVolumeLimits& l) { return l.near_range >= epsilon; }
inline bool has_flat_apex(const SensorVolumeLimits& l) { return epsilon > half_pi - l.el_max; }

// y up; azimuth from -x toward +z in the x-z plane; elevation toward +y. The operation order is part of
// the result: the trigonometric product first, then the range, then the sign.
inline Point3 rounded_point(double a, double e, double r) {
  return {-((std::cos(a) * std::cos(e)) * r), std::sin(e) * r, (std::sin(a) * std::cos(e)) * r};
}
// The flat variant: x and z of the rounded point, every height taken from el_max.
inline Point3 flat_point(double a, double e, double r, double el_max) {
  return {-((std::cos(a) * std::cos(e)) * r), std::sin(el_max) * r, (std::sin(a) * std::cos(e)) * r};
}
inline Point3 flat_apex(double r, double el_max) { return {0.0, std::sin(el_max) * r, 0.0}; }

// Boundary k of a span divided into steps; every boundary comes from this formula, so neighbouring
// steps share bit-identical corners.
inline double boundary(double step, std::int32_t k, double start) { return step * static_cast<double>(k) + start; }

// Elevation surfaces (el_min, and el_max below the zenith), one step of azimuth at a time. The flat
// variant builds its el_min surface from flat points.
template <class Sink>
FaceStatus elevation_surfaces(const SensorVolumeLimits& l, bool flat, Sink& sink) {
  if (l.az_precision == 0) return FaceStatus::zero_precision;
  const double step = (l.az_max - l.az_min) / static_cast<double>(l.az_precision);
  const bool upper = has_upper_surface(l);
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const double a0 = boundary(step, i, l.az_min), a1 = boundary(step, i + 1, l.az_min);
    const bool ok =
        flat ? sink.quad(flat_point(a0, l.el_min, l.near_range, l.el_max), flat_point(a0, l.el_min, l.far_range, l.el_max),
                         flat_point(a1, l.el_min, l.near_range, l.el_max), flat_point(a1, l.el_min, l.far_range, l.el_max))
             : sink.quad(rounded_point(a0, l.el_min, l.near_range), rounded_point(a0, l.el_min, l.far_range),
                         rounded_point(a1, l.el_min, l.near_range), rounded_point(a1, l.el_min, l.far_range));
    if (!ok) return FaceStatus::stopped;
    if (upper && !sink.quad(rounded_point(a0, l.el_max, l.near_range), rounded_point(a0, l.el_max, l.far_range),
                            rounded_point(a1, l.el_max, l.near_range), rounded_point(a1, l.el_max, l.far_range))) {
      return FaceStatus::stopped;
    }
  }
  return FaceStatus::done;
}

// Rounded azimuth walls at az_min and az_max themselves, one step of elevation at a time.
template <class Sink>
FaceStatus rounded_walls(const SensorVolumeLimits& l, Sink& sink) {
  if (l.el_precision == 0) return FaceStatus::zero_precision;
  const double step = (l.el_max - l.el_min) / static_cast<double>(l.el_precision);
  for (std::int32_t j = 0; j < l.el_precision; ++j) {
    const double e0 = boundary(step, j, l.el_min), e1 = boundary(step, j + 1, l.el_min);
    for (const double a : {l.az_min, l.az_max}) {
      if (!sink.quad(rounded_point(a, e0, l.near_range), rounded_point(a, e0, l.far_range),
                     rounded_point(a, e1, l.near_range), rounded_point(a, e1, l.far_range))) {
        return FaceStatus::stopped;
      }
    }
  }
  return FaceStatus::done;
}

// Flat azimuth walls: one facet across the whole elevation band per wall; no precision is read.
template <class Sink>
FaceStatus flat_walls(const SensorVolumeLimits& l, Sink& sink) {
  for (const double a : {l.az_min, l.az_max}) {
    if (!sink.quad(flat_point(a, l.el_min, l.near_range, l.el_max), flat_point(a, l.el_min, l.far_range, l.el_max),
                   flat_point(a, l.el_max, l.near_range, l.el_max), flat_point(a, l.el_max, l.far_range, l.el_max))) {
      return FaceStatus::stopped;
    }
  }
  return FaceStatus::done;
}

// Spherical range caps: per azimuth step (outer) and elevation step (inner), the near quad (when the
// near range is not zero) then the far quad.
template <class Sink>
FaceStatus rounded_caps(const SensorVolumeLimits& l, Sink& sink) {
  if (l.az_precision == 0) return FaceStatus::zero_precision;
  const double step_az = (l.az_max - l.az_min) / static_cast<double>(l.az_precision);
  if (l.el_precision == 0) return FaceStatus::zero_precision;
  const double step_el = (l.el_max - l.el_min) / static_cast<double>(l.el_precision);
  const bool near_cap = has_near_cap(l);
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const double a0 = boundary(step_az, i, l.az_min), a1 = boundary(step_az, i + 1, l.az_min);
    for (std::int32_t j = 0; j < l.el_precision; ++j) {
      const double e0 = boundary(step_el, j, l.el_min), e1 = boundary(step_el, j + 1, l.el_min);
      if (near_cap && !sink.quad(rounded_point(a0, e0, l.near_range), rounded_point(a0, e1, l.near_range),
                                 rounded_point(a1, e0, l.near_range), rounded_point(a1, e1, l.near_range))) {
        return FaceStatus::stopped;
      }
      if (!sink.quad(rounded_point(a0, e0, l.far_range), rounded_point(a0, e1, l.far_range),
                     rounded_point(a1, e0, l.far_range), rounded_point(a1, e1, l.far_range))) {
        return FaceStatus::stopped;
      }
    }
  }
  return FaceStatus::done;
}

// Flat range caps: one facet per azimuth step and cap, a triangle to the apex when el_max reaches the
// zenith, else a quad across the elevation band.
template <class Sink>
FaceStatus flat_caps(const SensorVolumeLimits& l, Sink& sink) {
  if (l.az_precision == 0) return FaceStatus::zero_precision;
  const double step = (l.az_max - l.az_min) / static_cast<double>(l.az_precision);
  const bool near_cap = has_near_cap(l), apex = has_flat_apex(l);
  const auto cap = [&](double a0, double a1, double r) {
    if (apex) {
      return sink.triangle(flat_point(a0, l.el_min, r, l.el_max), flat_apex(r, l.el_max),
                           flat_point(a1, l.el_min, r, l.el_max));
    }
    return sink.quad(flat_point(a0, l.el_min, r, l.el_max), flat_point(a0, l.el_max, r, l.el_max),
                     flat_point(a1, l.el_min, r, l.el_max), flat_point(a1, l.el_max, r, l.el_max));
  };
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const double a0 = boundary(step, i, l.az_min), a1 = boundary(step, i + 1, l.az_min);
    if (near_cap && !cap(a0, a1, l.near_range)) return FaceStatus::stopped;
    if (!cap(a0, a1, l.far_range)) return FaceStatus::stopped;
  }
  return FaceStatus::done;
}

}  // namespace vorn::scene::geometry
