#pragma once

// The installation's base terrain of one world: the gzip-compressed octree
// files Terrain{i}.dat of the world's Terrain folder, one per cluster of 1024
// voxels a side. A MasterClusterStore loads each cluster the first time it is
// asked for and keeps it, and remembers the failure of a cluster that did not
// load. Point queries walk the kept octrees in place: no lock, no copy, no
// allocation once the cluster is loaded.

#include <cstdint>
#include <filesystem>
#include <memory>  // the store's shared slots
#include <optional>
#include <string>
#include <vector>

#include "stationeers/read_limits.hpp"
#include "stationeers/result.hpp"
#include "stationeers/terrain/cluster_octree.hpp"  // ClusterNode, ClusterOctree, kClusterEdge
#include "stationeers/terrain/memory_budget.hpp"  // the budget load_master_chunk takes from

namespace stationeers {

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

}  // namespace stationeers
