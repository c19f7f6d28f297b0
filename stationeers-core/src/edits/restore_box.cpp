/*
 * Decides whether a structure stands in a restore box, by whole-number x and z with both bounds
 * included.
 */
#include "stationeers/edits/restore_box.hpp"

#include <cmath>
#include <limits>

namespace stationeers {

std::int32_t truncate_to_i32(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
  // before the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool stands_in_box(const StructureInfo& structure, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                   std::int32_t z_max) {
  // Truncation goes toward zero, so -0.5 counts as 0.
  const std::int32_t x = truncate_to_i32(structure.x);
  const std::int32_t z = truncate_to_i32(structure.z);
  return x_min <= x && x <= x_max && z_min <= z && z <= z_max;
}

}  // namespace stationeers
