#pragma once

// The chunks the vein replay walks: cubes of 32 m whose corners are
// multiples of 32, the box of them around a sphere, and each chunk's seed.

#include <cstdint>

#include "stationeers/ores/simulation_types.hpp"  // ChunkCorner, SimulationSphere

namespace stationeers::detail {

inline constexpr std::int32_t kChunkEdge = 32;

// A signed 32-bit left shift that wraps, as the game's does.
inline std::int32_t wrap_shl(std::int32_t a, unsigned n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}

// The chunks of a sphere as a box of corners, walked y, z, x.
struct ChunkGrid {
  std::int32_t low[3] = {0, 0, 0};  // x, y, z
  std::int64_t count[3] = {0, 0, 0};

  std::int64_t size() const { return count[0] * count[1] * count[2]; }
  std::int64_t layer_size() const { return count[0] * count[2]; }
  ChunkCorner corner(std::int64_t index) const {
    const std::int64_t x = index % count[0];
    const std::int64_t z = (index / count[0]) % count[2];
    const std::int64_t y = index / (count[0] * count[2]);
    return ChunkCorner{static_cast<std::int32_t>(low[0] + x * kChunkEdge),
                       static_cast<std::int32_t>(low[1] + y * kChunkEdge),
                       static_cast<std::int32_t>(low[2] + z * kChunkEdge)};
  }
};

// Every chunk that may touch the sphere: its bounding box grown by a chunk's
// diagonal and one metre, clamped to the world. Empty when nothing is left.
ChunkGrid chunk_grid(std::uint32_t world_size, const SimulationSphere& sphere);

// The centre of a whole world and a radius that reaches its farthest corner
// (the factor is the game's 1.732050808, not the square root of 3 in full).
SimulationSphere world_sphere(std::uint32_t world_size);

// The seed of the chunk's generator:
// x ^ (y << 4) ^ (z >> 4) ^ (z << 28) ^ (y >> 28) ^ world_seed, in signed
// 32-bit arithmetic: left shifts wrap, right shifts fill with the sign.
// Inline: the chunk loop takes it once per chunk with a matching rule.
inline std::int32_t chunk_seed(ChunkCorner corner, std::int32_t world_seed) {
  return corner.x ^ wrap_shl(corner.y, 4) ^ (corner.z >> 4) ^ wrap_shl(corner.z, 28) ^ (corner.y >> 28) ^ world_seed;
}

}  // namespace stationeers::detail
