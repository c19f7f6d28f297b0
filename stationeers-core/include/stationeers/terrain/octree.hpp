#pragma once

// Reading and changing single voxels of the save's terrain octree (the arena of
// a TerrainArchive): the leaf that holds a voxel, the solid type around it, and
// making one voxel solid.

#include <cstdint>
#include <optional>
#include <vector>

#include "stationeers/terrain/terrain_archive.hpp"

namespace stationeers {

// Octree voxel coordinates (non-negative, below the archive's size).
struct Voxel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// The leaf that holds `voxel`, which must lie inside the root's cube.
const OctreeNode& leaf_at(const TerrainArchive& archive, Voxel voxel);

// The most frequent solid leaf type among the six axis neighbours of the voxel
// (octree coordinates) at the nearest distance 1..max_distance that has any;
// on a tie the higher type. A leaf is solid when its density is at least 127
// and its type below 16.
std::optional<std::uint8_t> dominant_neighbour_type(const TerrainArchive& archive, std::int32_t x, std::int32_t y,
                                                    std::int32_t z, std::int32_t max_distance);

// Makes `target` a solid voxel (density 255, the given type, modified) below
// the arena node `node`, whose cube has lower corner `corner` and edge `edge`,
// splitting leaves on the way for at most `levels_left` levels. Answers whether
// anything changed; an unchanged request changes nothing, not even a flag.
bool set_solid_voxel(std::vector<OctreeNode>& nodes, std::uint32_t node, Voxel corner, std::uint32_t edge, Voxel target,
                     std::uint8_t nodeType, std::uint32_t levels_left);

// Whether a point lies inside an octree of edge `size`.
inline bool inside_octree(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t size) {
  return x >= 0 && y >= 0 && z >= 0 && x < size && y < size && z < size;
}

}  // namespace stationeers
