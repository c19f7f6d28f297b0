#pragma once

// The vein simulation's conversions, each with the game's float widths and
// the saturation of its conversions to integers. Kept apart so the tests can
// check the boundaries that no chunk seed reaches on purpose.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace stationeers::detail {

// Not-a-number gives 0; otherwise clamped to the 32-bit range and truncated.
inline std::int32_t to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// A float already floored: not-a-number gives 0, values from 2^31 up the
// largest integer, values below the range the smallest.
inline std::int32_t floored_float_to_int32(float value) {
  if (std::isnan(value)) return 0;
  if (value > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// One coordinate of an attempt: the draw scaled onto the chunk in 64 bits,
// then rounded to a 32-bit float and floored there. The rounding can carry a
// draw close to 1 onto corner + 32, the first voxel of the next chunk.
inline std::int32_t voxel_from_draw(double draw, std::int32_t corner) {
  const double position = draw * 32.0 + static_cast<double>(corner);
  return floored_float_to_int32(std::floor(static_cast<float>(position)));
}

// The rule's density as the game clamps it (not-a-number passes through),
// widened and scaled to attempts per chunk.
inline double attempts_scale(float ore_density) {
  float d = ore_density;
  if (d < 0.0f) {
    d = 0.0f;
  } else if (d > 10.0f) {
    d = 10.0f;
  }
  return static_cast<double>(d) * 12.0;
}

// The whole attempts, plus one when the fraction beats the draw.
inline std::int32_t attempt_count(double scale, double draw) {
  const std::int32_t whole = to_int32(scale);
  return scale - whole > draw ? whole + 1 : whole;
}

// The first candidate whose weight is at least what remains of `r`, the last
// when none is; a comparison with not-a-number fails.
inline std::size_t choose_candidate(const float* weights, std::size_t count, float r) {
  for (std::size_t i = 0; i < count; ++i) {
    if (weights[i] >= r) return i;
    r -= weights[i];
  }
  return count - 1;
}

}  // namespace stationeers::detail
