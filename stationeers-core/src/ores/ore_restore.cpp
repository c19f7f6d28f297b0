#include "stationeers/ores/ore_restore.hpp"

#include <array>
#include <limits>
#include <stdexcept>

namespace stationeers {

namespace {

constexpr std::uint32_t kCountCeiling = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t kSolidDensity = 255;
constexpr std::uint8_t kSolidDensityThreshold = 127;
constexpr unsigned kTypeCount = 16;  // types counted by the neighbour search
constexpr std::int32_t kNeighbourDistance = 4;
constexpr std::uint8_t kFallbackType = 4;
constexpr int kBlockOffsetBias = 127;

std::uint32_t saturating_add(std::uint32_t total, std::uint64_t part) {
  const std::uint64_t sum = std::uint64_t{total} + part;
  return sum > kCountCeiling ? kCountCeiling : static_cast<std::uint32_t>(sum);
}

bool inside_octree(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t size) {
  return x >= 0 && y >= 0 && z >= 0 && x < size && y < size && z < size;
}

// The leaf that holds a voxel inside the root's cube.
const OctreeNode& leaf_at(const TerrainArchive& archive, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t node = 0;
  Voxel corner;
  std::uint32_t edge = archive.size;
  while (!archive.nodes[node].is_leaf()) {
    const std::uint32_t half = edge / 2;
    unsigned index = 0;
    if (x >= corner.x + half) {
      index |= 1;
      corner.x += half;
    }
    if (y >= corner.y + half) {
      index |= 2;
      corner.y += half;
    }
    if (z >= corner.z + half) {
      index |= 4;
      corner.z += half;
    }
    node = archive.nodes[node].child(index);
    edge = half;
  }
  return archive.nodes[node];
}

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

std::optional<std::uint8_t> dominant_neighbour_type(const TerrainArchive& archive, std::int32_t x, std::int32_t y,
                                                    std::int32_t z, std::int32_t max_distance) {
  if (archive.nodes.empty()) return std::nullopt;
  for (std::int64_t r = 1; r <= max_distance; ++r) {
    const std::array<std::array<std::int64_t, 3>, 6> points{{
        {x + r, y, z},
        {x - r, y, z},
        {x, y + r, z},
        {x, y - r, z},
        {x, y, z + r},
        {x, y, z - r},
    }};
    std::array<std::uint32_t, kTypeCount> counts{};
    bool any_inside = false;
    bool any_solid = false;
    for (const auto& p : points) {
      if (!inside_octree(p[0], p[1], p[2], archive.size)) continue;
      any_inside = true;
      const OctreeNode& leaf = leaf_at(archive, static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1]),
                                       static_cast<std::uint32_t>(p[2]));
      if (leaf.density >= kSolidDensityThreshold && leaf.nodeType < kTypeCount) {
        ++counts[leaf.nodeType];
        any_solid = true;
      }
    }
    if (any_solid) {
      unsigned best = 0;
      for (unsigned type = 1; type < kTypeCount; ++type) {
        if (counts[type] >= counts[best]) best = type;
      }
      // counts[best] > 0 here: ">=" lets a later (higher) type win a tie, and
      // a zero count never ties with the non-zero maximum.
      return static_cast<std::uint8_t>(best);
    }
    // Once all six points have left the cube, every larger distance has too.
    if (!any_inside) break;
  }
  return std::nullopt;
}

bool set_solid_voxel(std::vector<OctreeNode>& nodes, std::uint32_t node, Voxel corner, std::uint32_t edge, Voxel target,
                     std::uint8_t nodeType, std::uint32_t levels_left) {
  // An edge below 1 only comes from a caller's inconsistent size; treating it
  // as the bottom keeps the descent finite.
  if (edge <= 1 || levels_left == 0) {
    OctreeNode& bottom = nodes[node];
    if (bottom.density == kSolidDensity && bottom.nodeType == nodeType && bottom.modified) return false;
    bottom.nodeType = nodeType;
    bottom.modified = true;
    bottom.density = kSolidDensity;
    bottom.first_child = 0;  // the old subtree stays in the arena, unreachable
    return true;
  }
  if (nodes[node].is_leaf()) {
    const OctreeNode old = nodes[node];
    if (old.density == kSolidDensity && old.nodeType == nodeType) return false;
    if (nodes.size() > std::numeric_limits<std::uint32_t>::max() - 8)
      throw std::length_error("terrain octree too large");
    const auto first = static_cast<std::uint32_t>(nodes.size());
    nodes.insert(nodes.end(), 8, OctreeNode{0, true, old.density, old.nodeType});
    nodes[node].first_child = first;
  }
  const std::uint32_t half = edge / 2;
  unsigned index = 0;
  if (target.x >= corner.x + half) {
    index |= 1;
    corner.x += half;
  }
  if (target.y >= corner.y + half) {
    index |= 2;
    corner.y += half;
  }
  if (target.z >= corner.z + half) {
    index |= 4;
    corner.z += half;
  }
  // Recursion depth is bounded by the halvings of a 32-bit edge.
  if (!set_solid_voxel(nodes, nodes[node].child(index), corner, half, target, nodeType, levels_left - 1)) return false;
  nodes[node].modified = true;
  return true;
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
    if (x < x_min || x > x_max || y < y_min || y > y_max || z < z_min || z > z_max) continue;
    if (allowed != nullptr && !allowed->contains(vein.mineable_id)) continue;
    bool touched = false;
    for (std::size_t b = 0; b < vein.blocks.size(); ++b) {
      const VeinBlock& block = vein.blocks[b];
      if (block.present) continue;
      collected.push_back(
          {v, b, x + block.dx - kBlockOffsetBias, y + block.dy - kBlockOffsetBias, z + block.dz - kBlockOffsetBias});
      touched = true;
    }
    if (touched) counts.veins_touched = saturating_add(counts.veins_touched, 1);
  }

  // Refill in collection order: each block sees the voxels refilled before it.
  const std::int64_t half = archive.size / 2;
  for (const CollectedBlock& block : collected) {
    const std::int64_t vx = block.x + half;
    const std::int64_t vy = block.y;
    const std::int64_t vz = block.z + half;
    if (archive.nodes.empty() || !inside_octree(vx, vy, vz, archive.size)) continue;
    const Voxel voxel{static_cast<std::uint32_t>(vx), static_cast<std::uint32_t>(vy), static_cast<std::uint32_t>(vz)};
    const std::uint8_t type =
        dominant_neighbour_type(archive, static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy),
                                static_cast<std::int32_t>(vz), kNeighbourDistance)
            .value_or(kFallbackType);
    if (set_solid_voxel(archive.nodes, 0, Voxel{}, archive.size, voxel, type, archive.max_depth)) {
      counts.voxels_refilled = saturating_add(counts.voxels_refilled, 1);
    }
  }

  for (const CollectedBlock& block : collected) archive.veins[block.vein].blocks[block.block].present = true;
  counts.blocks_restored = saturating_add(0, collected.size());
  return counts;
}

}  // namespace stationeers
