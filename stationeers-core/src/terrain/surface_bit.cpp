/*
 * Tells whether a world voxel has the surface bit set, by shifting its coordinates into the
 * octree's unsigned range and probing the store there.
 */
#include "stationeers/terrain/surface_bit.hpp"

#include "stationeers/terrain/master_cluster.hpp"

namespace stationeers {

std::optional<OctreeVoxel> octree_voxel(std::uint32_t world_size, WorldVoxel voxel) {
  // Only x and z are centred on zero: with size 4096, x = -2048 becomes 0, 2047 becomes 4095, and
  // 2048 is outside.
  const std::int64_t half = world_size / 2;
  const std::int64_t size = world_size;
  const std::int64_t x = std::int64_t{voxel.x} + half;
  const std::int64_t z = std::int64_t{voxel.z} + half;
  auto inside = [size](std::int64_t v) { return v >= 0 && v < size; };
  if (!inside(x) || !inside(voxel.y) || !inside(z)) return std::nullopt;
  return OctreeVoxel{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(voxel.y), static_cast<std::uint32_t>(z)};
}

bool surface_bit(const ClusterQuery& node) { return (node.nodeType & 1u) != 0; }

bool surface_bit(const MasterClusterStore& store, WorldVoxel voxel) {
  const auto point = octree_voxel(store.world_size(), voxel);
  if (!point) return false;
  const auto found = octree_probe(store, point->x, point->y, point->z, kSurfaceCellEdge);
  return found && surface_bit(*found);
}

}  // namespace stationeers
