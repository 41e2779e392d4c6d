// The surfaces of an azimuth/elevation/range sensor volume, as an ordered list of quads and triangles.
//
// Pure geometry: each builder hands its primitives, in order, to a sink with
//   bool quad(const Point3&, const Point3&, const Point3&, const Point3&)
//   bool triangle(const Point3&, const Point3&, const Point3&)
// that returns false to stop (with its error pending), told first how many primitives follow by
//   void reserve(std::size_t quads, std::size_t triangles).
// The mesh module's sink appends them to the mesh; a test or benchmark sink can simply collect the points.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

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

// An angle by its cosine and sine, each from the standard double function; a boundary shared by two
// steps is evaluated once and handed on, which gives the same bits as evaluating it again.
struct Angle {
  double cos, sin;
};
inline Angle angle(double x) { return {std::cos(x), std::sin(x)}; }

// y up; azimuth from -x toward +z in the x-z plane; elevation toward +y. The operation order is part of
// the result: the trigonometric product first, then the range, then the sign.
inline Point3 rounded_point(const Angle& a, const Angle& e, double r) {
  return {-((a.cos * e.cos) * r), e.sin * r, (a.sin * e.cos) * r};
}
// The flat variant: x and z of the rounded point, every height taken from el_max.
inline Point3 flat_point(const Angle& a, const Angle& e, double r, const Angle& el_max) {
  return {-((a.cos * e.cos) * r), el_max.sin * r, (a.sin * e.cos) * r};
}
inline Point3 flat_apex(double r, const Angle& el_max) { return {0.0, el_max.sin * r, 0.0}; }

// Boundary k of a span divided into steps; every boundary comes from this formula, so neighbouring
// steps share bit-identical corners.
inline double boundary(double step, std::int32_t k, double start) { return step * static_cast<double>(k) + start; }

// The boundaries 0 to count of a span divided into `count` steps (step k runs from boundary k to k + 1),
// each with its cosine and sine evaluated once however many rows of a grid use it.
class Boundaries {
 public:
  Boundaries(double start, double end, std::int32_t count)
      : start_(start), step_((end - start) / static_cast<double>(count)) {
    if (count < 0) return;
    try {
      table_.resize(static_cast<std::size_t>(count) + 1);
    } catch (const std::exception&) {
      return;  // no room for the table: each boundary is evaluated where it is used
    }
    for (std::int32_t k = 0; k <= count; ++k) table_[static_cast<std::size_t>(k)] = evaluate(k);
  }
  Angle operator[](std::int32_t k) const {
    return table_.empty() ? evaluate(k) : table_[static_cast<std::size_t>(k)];
  }

 private:
  Angle evaluate(std::int32_t k) const { return angle(boundary(step_, k, start_)); }
  double start_, step_;
  std::vector<Angle> table_;
};

// Primitive counts for a sink's reservation; a negative precision builds nothing.
inline std::size_t steps(std::int32_t precision) { return precision > 0 ? static_cast<std::size_t>(precision) : 0; }

// How many quads and triangles the builders of one mesh emit, worked out without emitting them. Counted
// in 128 bits: precisions up to 2^31 - 1 multiply beyond 64.
struct FaceCount {
  using Number = unsigned __int128;
  Number quads = 0, triangles = 0;
  Number vertices() const { return 4 * quads + 3 * triangles; }
  Number indices() const { return 6 * quads + 3 * triangles; }
};

// What elevation_surfaces, then rounded_walls and rounded_caps (or flat_walls and flat_caps) emit; a
// builder that refuses a zero precision emits nothing, a negative precision gives no steps.
inline FaceCount face_count(const SensorVolumeLimits& l, bool rounded) {
  using Number = FaceCount::Number;
  const Number az = l.az_precision > 0 ? static_cast<Number>(l.az_precision) : 0;
  const Number el = l.el_precision > 0 ? static_cast<Number>(l.el_precision) : 0;
  const Number caps = has_near_cap(l) ? 2 : 1;
  FaceCount count;
  count.quads = az * (has_upper_surface(l) ? 2 : 1);
  if (rounded) {
    if (has_walls(l)) count.quads += 2 * el;
    count.quads += az * el * caps;
  } else {
    if (has_walls(l)) count.quads += 2;
    (has_flat_apex(l) ? count.triangles : count.quads) += az * caps;
  }
  return count;
}

// Elevation surfaces (el_min, and el_max below the zenith), one step of azimuth at a time. The flat
// variant builds its el_min surface from flat points.
template <class Sink>
FaceStatus elevation_surfaces(const SensorVolumeLimits& l, bool flat, Sink& sink) {
  if (l.az_precision == 0) return FaceStatus::zero_precision;
  const Boundaries az(l.az_min, l.az_max, l.az_precision);
  const Angle el_min = angle(l.el_min), el_max = angle(l.el_max);
  const double near = l.near_range, far = l.far_range;
  const bool upper = has_upper_surface(l);
  sink.reserve(steps(l.az_precision) * (upper ? 2 : 1), 0);
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const Angle a0 = az[i], a1 = az[i + 1];
    const bool ok = flat ? sink.quad(flat_point(a0, el_min, near, el_max), flat_point(a0, el_min, far, el_max),
                                     flat_point(a1, el_min, near, el_max), flat_point(a1, el_min, far, el_max))
                         : sink.quad(rounded_point(a0, el_min, near), rounded_point(a0, el_min, far),
                                     rounded_point(a1, el_min, near), rounded_point(a1, el_min, far));
    if (!ok) return FaceStatus::stopped;
    if (upper && !sink.quad(rounded_point(a0, el_max, near), rounded_point(a0, el_max, far),
                            rounded_point(a1, el_max, near), rounded_point(a1, el_max, far))) {
      return FaceStatus::stopped;
    }
  }
  return FaceStatus::done;
}

// Rounded azimuth walls at az_min and az_max themselves, one step of elevation at a time.
template <class Sink>
FaceStatus rounded_walls(const SensorVolumeLimits& l, Sink& sink) {
  if (l.el_precision == 0) return FaceStatus::zero_precision;
  const Boundaries el(l.el_min, l.el_max, l.el_precision);
  const Angle walls[] = {angle(l.az_min), angle(l.az_max)};
  const double near = l.near_range, far = l.far_range;
  sink.reserve(2 * steps(l.el_precision), 0);
  for (std::int32_t j = 0; j < l.el_precision; ++j) {
    const Angle e0 = el[j], e1 = el[j + 1];
    for (const Angle& a : walls) {
      if (!sink.quad(rounded_point(a, e0, near), rounded_point(a, e0, far), rounded_point(a, e1, near),
                     rounded_point(a, e1, far))) {
        return FaceStatus::stopped;
      }
    }
  }
  return FaceStatus::done;
}

// Flat azimuth walls: one facet across the whole elevation band per wall; no precision is read.
template <class Sink>
FaceStatus flat_walls(const SensorVolumeLimits& l, Sink& sink) {
  const Angle el_min = angle(l.el_min), el_max = angle(l.el_max);
  const double near = l.near_range, far = l.far_range;
  sink.reserve(2, 0);
  for (const double az : {l.az_min, l.az_max}) {
    const Angle a = angle(az);
    if (!sink.quad(flat_point(a, el_min, near, el_max), flat_point(a, el_min, far, el_max),
                   flat_point(a, el_max, near, el_max), flat_point(a, el_max, far, el_max))) {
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
  if (l.el_precision == 0) return FaceStatus::zero_precision;
  const Boundaries az(l.az_min, l.az_max, l.az_precision);
  const Boundaries el(l.el_min, l.el_max, l.el_precision);  // the rings, shared by every azimuth step
  const bool near_cap = has_near_cap(l);
  const double near = l.near_range, far = l.far_range;
  sink.reserve(steps(l.az_precision) * steps(l.el_precision) * (near_cap ? 2 : 1), 0);
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const Angle a0 = az[i], a1 = az[i + 1];
    for (std::int32_t j = 0; j < l.el_precision; ++j) {
      const Angle e0 = el[j], e1 = el[j + 1];
      if (near_cap && !sink.quad(rounded_point(a0, e0, near), rounded_point(a0, e1, near),
                                 rounded_point(a1, e0, near), rounded_point(a1, e1, near))) {
        return FaceStatus::stopped;
      }
      if (!sink.quad(rounded_point(a0, e0, far), rounded_point(a0, e1, far), rounded_point(a1, e0, far),
                     rounded_point(a1, e1, far))) {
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
  const Boundaries az(l.az_min, l.az_max, l.az_precision);
  const Angle el_min = angle(l.el_min), el_max = angle(l.el_max);
  const bool near_cap = has_near_cap(l), apex = has_flat_apex(l);
  const std::size_t caps = steps(l.az_precision) * (near_cap ? 2 : 1);
  sink.reserve(apex ? 0 : caps, apex ? caps : 0);
  const auto cap = [&](const Angle& a0, const Angle& a1, double r) {
    if (apex) {
      return sink.triangle(flat_point(a0, el_min, r, el_max), flat_apex(r, el_max), flat_point(a1, el_min, r, el_max));
    }
    return sink.quad(flat_point(a0, el_min, r, el_max), flat_point(a0, el_max, r, el_max),
                     flat_point(a1, el_min, r, el_max), flat_point(a1, el_max, r, el_max));
  };
  for (std::int32_t i = 0; i < l.az_precision; ++i) {
    const Angle a0 = az[i], a1 = az[i + 1];
    if (near_cap && !cap(a0, a1, l.near_range)) return FaceStatus::stopped;
    if (!cap(a0, a1, l.far_range)) return FaceStatus::stopped;
  }
  return FaceStatus::done;
}

}  // namespace vorn::scene::geometry
