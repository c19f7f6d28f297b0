#pragma once

// Putting mined-out ore back: the recorded veins inside a box of world
// coordinates get their missing blocks marked present, and each block's voxel
// is made solid again in the save's octree.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "stationeers/terrain/octree.hpp"  // the voxel operations the restore uses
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

}  // namespace stationeers
