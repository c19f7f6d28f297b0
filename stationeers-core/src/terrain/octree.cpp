#include "stationeers/terrain/octree.hpp"

#include <array>
#include <limits>
#include <stdexcept>

namespace stationeers {

namespace {

constexpr std::uint8_t kSolidDensity = 255;
constexpr std::uint8_t kSolidDensityThreshold = 127;
constexpr unsigned kTypeCount = 16;  // types counted by the neighbour search

// The index of the child of the cube at `corner` (half edge `half`) that holds
// `target`; `corner` becomes that child's corner.
unsigned step_toward(Voxel& corner, std::uint32_t half, Voxel target) {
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
  return index;
}

}  // namespace

const OctreeNode& leaf_at(const TerrainArchive& archive, Voxel voxel) {
  std::uint32_t node = 0;
  Voxel corner;
  std::uint32_t edge = archive.size;
  while (!archive.nodes[node].is_leaf()) {
    const std::uint32_t half = edge / 2;
    node = archive.nodes[node].child(step_toward(corner, half, voxel));
    edge = half;
  }
  return archive.nodes[node];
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
      const OctreeNode& leaf = leaf_at(archive, Voxel{static_cast<std::uint32_t>(p[0]),
                                                      static_cast<std::uint32_t>(p[1]),
                                                      static_cast<std::uint32_t>(p[2])});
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
  const unsigned index = step_toward(corner, half, target);
  // Recursion depth is bounded by the halvings of a 32-bit edge.
  if (!set_solid_voxel(nodes, nodes[node].child(index), corner, half, target, nodeType, levels_left - 1)) return false;
  nodes[node].modified = true;
  return true;
}

}  // namespace stationeers
