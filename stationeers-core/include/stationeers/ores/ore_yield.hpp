#pragma once

// How much ore the game gives: the mean drop of one block of a vein type, and
// the yield factor of a world's difficulty.

#include <algorithm>  // std::max
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace stationeers {

// 0.5 * (min_drop + max(min_drop, max_drop - 1)), max_drop - 1 taken as 0 when
// max_drop is 0, the larger chosen on the integers. The recorded veins' totals
// add it in 32-bit floats and the simulated veins' in 64-bit floats, so the
// precision is the caller's.
template <std::floating_point Float>
Float mean_drop_per_block(std::uint32_t min_drop, std::uint32_t max_drop) {
  const std::uint32_t below_max = max_drop == 0 ? 0 : max_drop - 1;
  return Float(0.5) * (static_cast<Float>(min_drop) + static_cast<Float>(std::max(min_drop, below_max)));
}

// 2 for the difficulty "Easy", 5 for "Creative", 1 otherwise and without one
// (the whole text, letter case included).
float mining_yield_for(const std::optional<std::string>& difficulty);

}  // namespace stationeers
