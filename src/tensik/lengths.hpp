// Lengths and unit vectors computed without overflow or underflow: the components are scaled by the
// largest magnitude first, so (1e300, 1e300) has a finite length and (1e-300, 0) a unit direction.
#pragma once
#include <glm/glm.hpp>

#include <cmath>

namespace tensik {

template <int N>
double length_of(const glm::vec<N, double>& v) {
  double scale = 0.0;
  for (int i = 0; i < N; ++i) {
    if (std::isnan(v[i])) return v[i];
    scale = std::fmax(scale, std::fabs(v[i]));
  }
  if (scale == 0.0 || std::isinf(scale)) return scale;
  return scale * glm::length(v / scale);
}

// The unit vector in the direction of v; false for a zero or non-finite vector.
template <int N>
bool unit_of(const glm::vec<N, double>& v, glm::vec<N, double>& out) {
  double scale = 0.0;
  for (int i = 0; i < N; ++i) {
    if (!std::isfinite(v[i])) return false;
    scale = std::fmax(scale, std::fabs(v[i]));
  }
  if (scale == 0.0) return false;
  const glm::vec<N, double> scaled = v / scale;
  out = scaled / glm::length(scaled);
  return true;
}

}  // namespace tensik
