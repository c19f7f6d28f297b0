#pragma once

// One cluster of the base terrain as an octree in memory: the blocks that hold
// its nodes, the in-place view of one node, and the parser of a cluster's
// decompressed bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stationeers/result.hpp"
#include "stationeers/terrain/memory_budget.hpp"  // the budget the parser takes the blocks from

namespace stationeers {

// Edge of one cluster in voxels (one voxel per metre).
inline constexpr std::uint32_t kClusterEdge = 1024;

namespace detail {

// The eight children of one inner node, in child-index order (bit 0 = upper
// half in x, bit 1 = upper half in y, bit 2 = upper half in z). A cluster's
// blocks lie level by level, each level in file order, so the blocks of one
// node's inner children are consecutive: the block of inner child k is
// `first_block` plus the number of inner children before k. Block 0 holds the
// root alone, in slot 0. 24 bytes for eight nodes, about what the file spends.
struct ClusterBlock {
  std::uint32_t first_block = 0;
  std::uint8_t inner_mask = 0;  // bit k: child k has children of its own
  std::uint8_t density[8] = {};
  std::uint8_t node_type[8] = {};
};

// Set bits per byte value, for the child-block lookup.
inline constexpr std::array<std::uint8_t, 256> kBitCounts = [] {
  std::array<std::uint8_t, 256> counts{};
  for (unsigned i = 1; i < 256; ++i) counts[i] = static_cast<std::uint8_t>((i & 1u) + counts[i >> 1]);
  return counts;
}();

// The number of inner children before child k.
inline unsigned inner_rank(std::uint8_t mask, unsigned k) { return kBitCounts[mask & ((1u << k) - 1u)]; }

}  // namespace detail

// One node of a loaded cluster, seen in place: its density and type, whether
// it has children, and where it lies. Cheap to copy; valid while the store (or
// the ClusterOctree) it came from lives. An inner node's density is the mean of
// its eight children's densities rounded down, its type the OR of theirs, so a
// type of 0 means no voxel below it is solid.
class ClusterNode {
 public:
  ClusterNode(const detail::ClusterBlock* blocks, std::uint32_t block, unsigned slot, std::uint32_t x0,
              std::uint32_t y0, std::uint32_t z0, std::uint32_t edge)
      : blocks_(blocks),
        block_(block),
        slot_(static_cast<std::uint8_t>(slot)),
        x0_(x0),
        y0_(y0),
        z0_(z0),
        edge_(edge) {}

  std::uint8_t density() const { return blocks_[block_].density[slot_]; }
  std::uint8_t nodeType() const { return blocks_[block_].node_type[slot_]; }
  bool is_leaf() const { return ((blocks_[block_].inner_mask >> slot_) & 1u) == 0; }

  // Lower corner in octree voxel coordinates, and edge in voxels (0 below the
  // voxel level, which only a malformed file reaches).
  std::uint32_t x0() const { return x0_; }
  std::uint32_t y0() const { return y0_; }
  std::uint32_t z0() const { return z0_; }
  std::uint32_t edge() const { return edge_; }

  bool contains(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
    return x - x0_ < edge_ && y - y0_ < edge_ && z - z0_ < edge_;
  }

  // Child `index` (0 to 7) of an inner node.
  ClusterNode child(unsigned index) const {
    const detail::ClusterBlock& block = blocks_[block_];
    const std::uint32_t half = edge_ / 2;
    return ClusterNode(blocks_, block.first_block + detail::inner_rank(block.inner_mask, slot_), index,
                       x0_ + ((index & 1u) ? half : 0), y0_ + ((index & 2u) ? half : 0),
                       z0_ + ((index & 4u) ? half : 0), half);
  }

  // Descends from this node towards voxel (x, y, z), which must lie inside it,
  // and stops at a leaf or at a node of edge `node_size` (a power of two), never
  // below edge 1. The vein simulation resolves a 32-voxel chunk once and asks
  // its node for each voxel: a uniform leaf answers them all at once.
  ClusterNode find(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t node_size) const {
    std::uint32_t block = block_;
    unsigned slot = slot_;
    std::uint32_t edge = edge_;
    while (edge > node_size && edge > 1) {
      const detail::ClusterBlock& here = blocks_[block];
      if (((here.inner_mask >> slot) & 1u) == 0) break;
      block = here.first_block + detail::inner_rank(here.inner_mask, slot);
      edge >>= 1;
      slot = ((x & edge) ? 1u : 0u) | ((y & edge) ? 2u : 0u) | ((z & edge) ? 4u : 0u);
    }
    const std::uint32_t mask = ~(edge - 1);
    return ClusterNode(blocks_, block, slot, x & mask, y & mask, z & mask, edge);
  }

 private:
  const detail::ClusterBlock* blocks_;
  std::uint32_t block_;
  std::uint8_t slot_;
  std::uint32_t x0_, y0_, z0_, edge_;
};

// One cluster's whole octree, as loaded from its file.
class ClusterOctree {
 public:
  // The empty leaf: density 0, type 0 (a cluster without a file).
  ClusterOctree();
  explicit ClusterOctree(std::vector<detail::ClusterBlock> blocks) : blocks_(std::move(blocks)) {}

  // The root, placed with its lower corner at (x0, y0, z0).
  ClusterNode root(std::uint32_t x0 = 0, std::uint32_t y0 = 0, std::uint32_t z0 = 0) const {
    return ClusterNode(blocks_.data(), 0, 0, x0, y0, z0, kClusterEdge);
  }
  // Number of nodes: the root and eight per block after it.
  std::size_t node_count() const { return 1 + 8 * (blocks_.size() - 1); }
  std::size_t memory_bytes() const { return blocks_.capacity() * sizeof(detail::ClusterBlock); }

 private:
  std::vector<detail::ClusterBlock> blocks_;
};

// The decompressed bytes are not a whole octree (where they fall short), or
// its blocks would take the budget past what is left.
struct ClusterParseError {
  enum class Kind { NoMaxDepth, NoFlags, NoDensity, NoNodeType, TooDeep, OverBudget };
  Kind kind;
  std::uint64_t budget_bytes = 0;  // OverBudget: the budget's total
};

std::string to_string(const ClusterParseError& error);

// The decompressed bytes: maxDepth (read and not used), then the root and its
// subtree in pre-order. Bytes after the octree are ignored. With a budget, the
// octree's bytes (memory_bytes()) are taken from it before they are allocated.
Result<ClusterOctree, ClusterParseError> parse_master_chunk(std::string_view bytes,
                                                            detail::MemoryBudget* budget = nullptr);

}  // namespace stationeers
