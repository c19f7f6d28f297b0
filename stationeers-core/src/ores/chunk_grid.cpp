/*
 * Turns a sphere into the box of chunk corners that the vein replay walks, and builds the sphere
 * that covers a whole world. The axes are widened, snapped outward to multiples of 32 and clamped
 * independently: x and z are centred on 0, while y starts at 0.
 */
#include "ores/chunk_grid.hpp"

#include <algorithm>
#include <cmath>

#include "ores/vein_math.hpp"

namespace stationeers::detail {

namespace {

// Signed 32-bit subtraction that wraps, as the game's does.
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t half_world(std::uint32_t world_size) { return static_cast<std::int32_t>(world_size / 2); }

}  // namespace

ChunkGrid chunk_grid(std::uint32_t world_size, const SimulationSphere& sphere) {
  const double grown = (sphere.radius + 55.425625856) + 1.0;
  const std::int32_t half = half_world(world_size);
  const double centre[3] = {sphere.x, sphere.y, sphere.z};
  const std::int32_t min_low[3] = {-half, 0, -half};
  const std::int32_t max_high[3] = {wrap_sub(half, kChunkEdge),
                                    wrap_sub(static_cast<std::int32_t>(world_size), kChunkEdge),
                                    wrap_sub(half, kChunkEdge)};
  ChunkGrid grid;
  for (int axis = 0; axis < 3; ++axis) {
    // Floor on the low side and ceil on the high side widen the box. With centre 100 and grown 60,
    // low is 32, high is 160 and the count is 5.
    std::int32_t low = wrap_shl(to_int32(std::floor((centre[axis] - grown) * 0.03125)), 5);
    std::int32_t high = wrap_shl(to_int32(std::ceil((centre[axis] + grown) * 0.03125)), 5);
    low = std::max(low, min_low[axis]);
    high = std::min(high, max_high[axis]);
    grid.low[axis] = low;
    // Both bounds included, in steps of 32 from the low one.
    grid.count[axis] = low > high ? 0 : (std::int64_t{high} - low) / kChunkEdge + 1;
  }
  // If only y were empty, layer_size() would still be positive, so one empty axis clears all three
  // counts.
  if (grid.size() == 0) grid.count[0] = grid.count[1] = grid.count[2] = 0;
  return grid;
}

SimulationSphere world_sphere(std::uint32_t world_size) {
  const double size = static_cast<double>(world_size);
  return SimulationSphere{0.0, size * 0.5, 0.0, size * 0.5 * 1.732050808 + 32.0};
}

}  // namespace stationeers::detail
