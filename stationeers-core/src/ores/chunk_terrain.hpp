#pragma once

// The base terrain around one chunk of the vein replay: its surface bit and
// the density test of each attempt. Defined here, inline, because the
// replay asks it once per attempt.

#include <cstdint>

#include "stationeers/ores/simulation_types.hpp"  // SimulationContext, ChunkCorner
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/surface_bit.hpp"

namespace stationeers::detail {

// The node of edge 32 at the chunk's corner, resolved once on first need,
// answers every voxel inside it.
class ChunkTerrain {
 public:
  ChunkTerrain(const SimulationContext& context, ChunkCorner corner) : context_(context), corner_(corner) {}

  // The surface bit of the chunk's node; false without a store, or where the
  // node cannot be loaded.
  bool surface() {
    resolve();
    return surface_;
  }

  // The density test: a voxel of density 127 or more is solid. Without a
  // store every voxel passes; a cluster that cannot be loaded has none.
  bool solid(std::int32_t x, std::int32_t y, std::int32_t z) {
    if (context_.store == nullptr) return true;
    resolve();
    const auto point = octree_voxel(context_.world_size, WorldVoxel{x, y, z});
    if (!point) return false;
    if (has_node_ && node_.contains(point->x, point->y, point->z)) {
      return node_.find(point->x, point->y, point->z, 1).density() >= 127;
    }
    if (cluster_failed_ && master_cluster_index(point->x, point->y, point->z) == cluster_) return false;
    const auto found = octree_probe(*context_.store, point->x, point->y, point->z, 1);
    return found && found->density >= 127;
  }

 private:
  void resolve() {
    if (resolved_) return;
    resolved_ = true;
    if (context_.store == nullptr) return;
    const auto point = octree_voxel(context_.world_size, WorldVoxel{corner_.x, corner_.y, corner_.z});
    if (!point) return;
    if (auto found = octree_probe(*context_.store, point->x, point->y, point->z, kSurfaceCellEdge)) {
      node_ = found->node;
      has_node_ = true;
      surface_ = surface_bit(*found);
    } else {
      cluster_ = master_cluster_index(point->x, point->y, point->z);
      cluster_failed_ = true;
    }
  }

  const SimulationContext& context_;
  ChunkCorner corner_;
  ClusterNode node_{nullptr, 0, 0, 0, 0, 0, 0};
  std::uint32_t cluster_ = 0;
  bool resolved_ = false;
  bool has_node_ = false;
  bool cluster_failed_ = false;
  bool surface_ = false;
};

}  // namespace stationeers::detail
