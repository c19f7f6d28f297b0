#pragma once

// The voxels one chunk has already taken, so each gets at most one vein.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ores/chunk_grid.hpp"  // kChunkEdge

namespace stationeers::detail {

// A bitset over the chunk's cube and the one voxel layer past its upper
// faces (a draw close to 1 lands there); anything farther out, which only
// corners beyond a float's exact integers can give, goes to a short list.
// Cleared after each chunk at the cost of the words it touched.
class VoxelSet {
 public:
  // False when the voxel was taken already.
  bool insert(ChunkCorner corner, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int64_t dx = std::int64_t{x} - corner.x;
    const std::int64_t dy = std::int64_t{y} - corner.y;
    const std::int64_t dz = std::int64_t{z} - corner.z;
    if (dx >= 0 && dx < kSide && dy >= 0 && dy < kSide && dz >= 0 && dz < kSide) {
      const auto bit = static_cast<std::uint32_t>((dy * kSide + dz) * kSide + dx);
      std::uint64_t& word = bits_[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) return false;
      word |= mask;
      touched_.push_back(bit >> 6);
      return true;
    }
    const std::array<std::int32_t, 3> point = {x, y, z};
    if (std::find(outliers_.begin(), outliers_.end(), point) != outliers_.end()) return false;
    outliers_.push_back(point);
    return true;
  }

  void clear() {
    for (std::uint32_t word : touched_) bits_[word] = 0;
    touched_.clear();
    outliers_.clear();
  }

 private:
  static constexpr std::int64_t kSide = kChunkEdge + 1;
  std::array<std::uint64_t, (kSide * kSide * kSide + 63) / 64> bits_{};
  std::vector<std::uint32_t> touched_;
  std::vector<std::array<std::int32_t, 3>> outliers_;
};

}  // namespace stationeers::detail
