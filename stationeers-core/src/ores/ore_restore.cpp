/*
 * Puts missing vein blocks back for the veins positioned inside a world box. It works in three
 * steps over one collected list: gather the absent blocks, refill their voxels in the octree, then
 * mark the blocks present. The counts saturate instead of wrapping.
 */
#include "stationeers/ores/ore_restore.hpp"

#include <limits>

namespace stationeers {

namespace {

constexpr std::uint32_t kCountCeiling = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kNeighbourDistance = 4;
constexpr std::uint8_t kFallbackType = 4;
constexpr int kBlockOffsetBias = 127;

// Adds in 64 bits and clamps, so 4294967290 + 10 gives 4294967295 and not 4.
std::uint32_t saturating_add(std::uint32_t total, std::uint64_t part) {
  const std::uint64_t sum = std::uint64_t{total} + part;
  return sum > kCountCeiling ? kCountCeiling : static_cast<std::uint32_t>(sum);
}

// Holds indices into the archive, which stay valid because the restore never adds or removes veins
// or blocks.
struct CollectedBlock {
  std::size_t vein;
  std::size_t block;
  std::int32_t x, y, z;  // world point
};

}  // namespace

void add_restore_counts(RestoreCounts& total, const RestoreCounts& part) {
  total.veins_touched = saturating_add(total.veins_touched, part.veins_touched);
  total.blocks_restored = saturating_add(total.blocks_restored, part.blocks_restored);
  total.voxels_refilled = saturating_add(total.voxels_refilled, part.voxels_refilled);
}

RestoreCounts restore_ores_in_box(TerrainArchive& archive, std::int32_t x_min, std::int32_t x_max, std::int32_t y_min,
                                  std::int32_t y_max, std::int32_t z_min, std::int32_t z_max,
                                  const MineableIdSet* allowed) {
  RestoreCounts counts;

  // Collect every missing block first, so the selection does not depend on
  // the refills that follow.
  std::vector<CollectedBlock> collected;
  for (std::size_t v = 0; v < archive.veins.size(); ++v) {
    const TerrainVein& vein = archive.veins[v];
    const std::int32_t x = vein.position.x;
    const std::int32_t y = vein.position.y;
    const std::int32_t z = vein.position.z;
    // Bounds are inclusive and tested against the vein's position only, so a chosen vein also gets
    // back blocks that lie outside the box.
    if (x < x_min || x > x_max || y < y_min || y > y_max || z < z_min || z > z_max) continue;
    // A null set admits every vein, while an empty set admits none.
    if (allowed != nullptr && !allowed->contains(vein.mineable_id)) continue;
    bool touched = false;
    for (std::size_t b = 0; b < vein.blocks.size(); ++b) {
      const VeinBlock& block = vein.blocks[b];
      if (block.present) continue;
      // Offsets are stored with a bias of 127: a vein at x 10 with dx 130 has its block at 13.
      collected.push_back(
          {v, b, x + block.dx - kBlockOffsetBias, y + block.dy - kBlockOffsetBias, z + block.dz - kBlockOffsetBias});
      touched = true;
    }
    if (touched) counts.veins_touched = saturating_add(counts.veins_touched, 1);
  }

  // Refill in collection order: each block sees the voxels refilled before it.
  const std::int64_t half = archive.size / 2;
  for (const CollectedBlock& block : collected) {
    // World x and z are centred on 0, but the octree counts from 0. With size 4096, x -100 becomes
    // 1948; y needs no shift.
    const std::int64_t vx = block.x + half;
    const std::int64_t vy = block.y;
    const std::int64_t vz = block.z + half;
    // A point with no place in the octree is not refilled, yet its block is still marked present
    // and counted below.
    if (archive.nodes.empty() || !inside_octree(vx, vy, vz, archive.size)) continue;
    const Voxel voxel{static_cast<std::uint32_t>(vx), static_cast<std::uint32_t>(vy), static_cast<std::uint32_t>(vz)};
    const std::uint8_t type =
        dominant_neighbour_type(archive, static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy),
                                static_cast<std::int32_t>(vz), kNeighbourDistance)
            .value_or(kFallbackType);
    // Counts only the calls that report true, so voxels_refilled can be lower than
    // blocks_restored.
    if (set_solid_voxel(archive.nodes, 0, Voxel{}, archive.size, voxel, type, archive.max_depth)) {
      counts.voxels_refilled = saturating_add(counts.voxels_refilled, 1);
    }
  }

  for (const CollectedBlock& block : collected) archive.veins[block.vein].blocks[block.block].present = true;
  counts.blocks_restored = saturating_add(0, collected.size());
  return counts;
}

}  // namespace stationeers
