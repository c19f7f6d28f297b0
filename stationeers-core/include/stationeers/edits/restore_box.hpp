#pragma once

// Which structures stand in a restore box: the one rule that both the check of
// the edit pipeline and the restore validation of the page use. Only the
// horizontal extent counts; heights play no part and frames count like any
// other structure.

#include <cstdint>

#include "stationeers/world/world_summary.hpp"

namespace stationeers {

// A structure coordinate as the box tests see it: truncated toward zero,
// saturating at the 32-bit limits, NaN giving 0.
std::int32_t truncate_to_i32(double value);

// Whether the structure's truncated x and z lie inside the inclusive bounds
// (world metres). A box whose minimum exceeds its maximum holds nothing.
bool stands_in_box(const StructureInfo& structure, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                   std::int32_t z_max);

}  // namespace stationeers
