#pragma once

// The installation's base terrain of one world: the gzip-compressed octree
// files Terrain{i}.dat of the world's Terrain folder, one per cluster of 1024
// voxels a side. A MasterClusterStore loads each cluster the first time it is
// asked for and keeps it, and remembers the failure of a cluster that did not
// load. Point queries walk the kept octrees in place: no lock, no copy, no
// allocation once the cluster is loaded.

#include <array>
#include <atomic>  // the store's memory budget
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>  // the store's shared slots
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stationeers/read_limits.hpp"
#include "stationeers/result.hpp"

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

namespace detail {

// Bytes of memory that loads may take between them: each load takes what it
// is about to hold and gives back what it lets go, and a load that finds too
// little left fails instead of exhausting the machine's memory.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes), left_(bytes) {}

  std::uint64_t total() const { return total_; }
  // Takes `bytes` when that much is left; false, taking nothing, otherwise.
  bool take(std::uint64_t bytes) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::uint64_t total_;
  std::atomic<std::uint64_t> left_;
};

}  // namespace detail

struct MasterClusterError {
  // TooLarge: loading the cluster would take the store past its memory budget.
  enum class Kind { Open, Gunzip, Malformed, TooLarge };
  Kind kind = Kind::Malformed;
  std::filesystem::path path;
  // Open, Gunzip: the system's or the decoder's text; Malformed: the parser's
  // message, or the whole text of a cluster's earlier failure.
  std::string message;
};

std::string to_string(const MasterClusterError& error);

// The answer of a point query: the node found, its density and type. The
// node's children, if any, are reached through `node` in place.
struct ClusterQuery {
  std::uint8_t density = 0;
  std::uint8_t nodeType = 0;
  ClusterNode node;
};

// The cluster index of an octree voxel: bits 10 and 11 of each coordinate,
// x10 | y10 << 1 | z10 << 2 | x11 << 3 | y11 << 4 | z11 << 5. Higher bits are
// not looked at.
inline std::uint32_t master_cluster_index(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return ((x >> 10) & 1u) | (((y >> 10) & 1u) << 1) | (((z >> 10) & 1u) << 2) | (((x >> 11) & 1u) << 3) |
         (((y >> 11) & 1u) << 4) | (((z >> 11) & 1u) << 5);
}

// "Terrain{index}.dat", the index in decimal without padding.
std::string master_cluster_file_name(std::uint32_t index);

class MasterClusterStore {
 public:
  MasterClusterStore(MasterClusterStore&&) noexcept;
  MasterClusterStore& operator=(MasterClusterStore&&) noexcept;
  ~MasterClusterStore();

  const std::filesystem::path& dir() const { return dir_; }
  std::uint32_t world_size() const { return world_size_; }
  // world_size / 1024, but at most 4: the cluster index tells only four
  // clusters apart per axis.
  std::uint32_t per_axis() const { return per_axis_; }
  std::uint32_t total() const { return per_axis_ * per_axis_ * per_axis_; }
  // The indices whose file existed as a regular file when the store was
  // opened, ascending.
  const std::vector<std::uint32_t>& present_clusters() const { return present_; }
  bool is_present(std::uint32_t index) const;

 private:
  struct Shared;
  MasterClusterStore(std::filesystem::path dir, std::uint32_t world_size, std::uint64_t memory_budget);

  friend MasterClusterStore open_master_cluster_store(const std::filesystem::path& dir, std::uint32_t world_size,
                                                      std::uint64_t memory_budget);
  friend const ClusterOctree* resolve_master_cluster(const MasterClusterStore& store, std::uint32_t index,
                                                     MasterClusterError* error);

  std::filesystem::path dir_;
  std::uint32_t world_size_ = 0;
  std::uint32_t per_axis_ = 0;
  std::vector<std::uint32_t> present_;
  std::unique_ptr<Shared> shared_;
};

// The memory a store's clusters may take together by default: well above a
// real world's, well below the machine's memory.
std::uint64_t default_base_terrain_budget();

// Never fails: a Terrain{i}.dat that is missing, not a regular file or cannot
// be examined counts as absent. The loaded clusters, and those loading on any
// worker, take at most `memory_budget` bytes together; a cluster that would
// take more fails with TooLarge, remembered like any failure.
MasterClusterStore open_master_cluster_store(const std::filesystem::path& dir, std::uint32_t world_size,
                                             std::uint64_t memory_budget = default_base_terrain_budget());

// The cluster's root, loading the file on first use (without holding a lock;
// the first result to arrive fills the slot). A cluster without a file reads
// as the empty leaf; a cluster that failed once fails again at once with
// Malformed carrying the first failure's whole text.
Result<ClusterNode, MasterClusterError> master_cluster_get(const MasterClusterStore& store, std::uint32_t index);

// The slot's octree, loading it as master_cluster_get does; null on failure,
// and the failure is written to `error` only when `error` is not null, so a
// caller that drops errors pays for no text.
const ClusterOctree* resolve_master_cluster(const MasterClusterStore& store, std::uint32_t index,
                                            MasterClusterError* error);

// Reads, unzips and parses one cluster file. With a budget, the bytes it holds
// are taken from it as they grow; the octree's bytes (memory_bytes()) stay
// taken on success, the rest is given back.
Result<ClusterOctree, MasterClusterError> load_master_chunk(const std::filesystem::path& path,
                                                           detail::MemoryBudget* budget = nullptr);

// The decompressed bytes: maxDepth (read and not used), then the root and its
// subtree in pre-order. Bytes after the octree are ignored.
Result<ClusterOctree, std::string> parse_master_chunk(std::string_view bytes);

// The node of edge `node_size` (a power of two, 1 to 1024) that covers octree
// voxel (x, y, z), or the leaf above it. None for a node size above 1024; the
// empty node for a voxel whose cluster index is not below total().
Result<std::optional<ClusterQuery>, MasterClusterError> octree_query(const MasterClusterStore& store, std::uint32_t x,
                                                                     std::uint32_t y, std::uint32_t z,
                                                                     std::uint32_t node_size);

// octree_query for callers that drop errors: a cluster that cannot be loaded
// answers none, and no error text is made.
std::optional<ClusterQuery> octree_probe(const MasterClusterStore& store, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t z, std::uint32_t node_size);

// Loads every present cluster on the worker pool; the number of clusters
// obtained, or the first error stored (the others stop at their next cluster).
Result<std::uint32_t, MasterClusterError> preload_master_clusters(const MasterClusterStore& store);

namespace detail {

// Inflates one gzip member (bytes after it are ignored) into at most `limit`
// bytes; the error is the decoder's text. With a budget, the output's size is
// taken from it before each growth and stays taken on success (the caller
// gives back the output's size when it lets it go); too little left fails,
// giving back what was taken, with `*over_budget` set.
Result<std::string, std::string> gunzip_member(std::string_view compressed, std::size_t limit,
                                               MemoryBudget* budget = nullptr, bool* over_budget = nullptr);

}  // namespace detail
}  // namespace stationeers
