#pragma once

// Where the base terrain meets the air, and the one rule that maps a world
// voxel into the base terrain's octree.

#include <cstdint>
#include <optional>

namespace stationeers {

class MasterClusterStore;
struct ClusterQuery;

// World coordinates: x and z centred on the world, y from its bottom.
struct WorldVoxel {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
};

// Octree coordinates: x and z from the world's lowest x and z.
struct OctreeVoxel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// The octree voxel of `voxel` in a world of `world_size`, or none when it lies
// outside that world. A cluster index looks at bits 10 and 11 only, so a voxel
// past the far edge would otherwise read the terrain on the world's other side.
std::optional<OctreeVoxel> octree_voxel(std::uint32_t world_size, WorldVoxel voxel);

// The edge of the base-terrain cells whose type carries the surface bit.
inline constexpr std::uint32_t kSurfaceCellEdge = 32;

// Bit 0 of a node's type: some voxel below it lies at the surface.
bool surface_bit(const ClusterQuery& node);

// The surface bit of the cell of edge 32 holding `voxel` in the store's world;
// false outside that world and where the cluster cannot be loaded.
bool surface_bit(const MasterClusterStore& store, WorldVoxel voxel);

}  // namespace stationeers
