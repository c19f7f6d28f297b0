#pragma once

// Putting mined-out ore back: the recorded veins inside a box of world
// coordinates get their missing blocks marked present, and each block's voxel
// is made solid again in the save's octree.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "stationeers/terrain/terrain_archive.hpp"

namespace stationeers {

// Mineable ids (CRC-32 of the vein name) an edit may restore.
using MineableIdSet = std::set<std::uint32_t>;

// For each restore edit that names allowed ores, keyed by the edit's position
// in the whole edit list (counting edits of every kind from 0): the ids it may
// restore. No entry means every ore; an empty set means none.
using AllowedOreSets = std::map<std::size_t, MineableIdSet>;

struct RestoreCounts {
  std::uint32_t veins_touched = 0;    // distinct veins with at least one missing block collected
  std::uint32_t blocks_restored = 0;  // missing blocks collected, all marked present
  std::uint32_t voxels_refilled = 0;  // collected blocks whose voxel write changed the octree
  friend bool operator==(const RestoreCounts&, const RestoreCounts&) = default;
};

// Adds `part` to `total`, each count stopping at 4294967295 instead of wrapping.
void add_restore_counts(RestoreCounts& total, const RestoreCounts& part);

// Restores every vein whose position lies in the inclusive box (world
// coordinates) and, when `allowed` is given, whose mineable id it holds
// (nullptr: every ore; an empty set: none). The box and the set select veins,
// never single blocks. Cannot fail.
RestoreCounts restore_ores_in_box(TerrainArchive& archive, std::int32_t x_min, std::int32_t x_max, std::int32_t y_min,
                                  std::int32_t y_max, std::int32_t z_min, std::int32_t z_max,
                                  const MineableIdSet* allowed);

// The most frequent solid leaf type among the six axis neighbours of the voxel
// (octree coordinates) at the nearest distance 1..max_distance that has any;
// on a tie the higher type. A leaf is solid when its density is at least 127
// and its type below 16.
std::optional<std::uint8_t> dominant_neighbour_type(const TerrainArchive& archive, std::int32_t x, std::int32_t y,
                                                    std::int32_t z, std::int32_t max_distance);

// Octree voxel coordinates (non-negative, below the archive's size).
struct Voxel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// Makes `target` a solid voxel (density 255, the given type, modified) below
// the arena node `node`, whose cube has lower corner `corner` and edge `edge`,
// splitting leaves on the way for at most `levels_left` levels. Answers whether
// anything changed; an unchanged request changes nothing, not even a flag.
bool set_solid_voxel(std::vector<OctreeNode>& nodes, std::uint32_t node, Voxel corner, std::uint32_t edge, Voxel target,
                     std::uint8_t nodeType, std::uint32_t levels_left);

}  // namespace stationeers
