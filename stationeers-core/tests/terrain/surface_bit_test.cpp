/*
 * Checks that octree_voxel, for a world 4096 voxels wide, adds 2048 to x and z, leaves y as it is,
 * and yields no value for a position outside. A table holds corners, edges and extremes, and one
 * loop puts its rows through the same checks.
 */
#include "stationeers/terrain/surface_bit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace stationeers {
namespace {

TEST(OctreeVoxel, InsideTheWorldOnlyOnEverySide) {
  struct Row {
    const char* name;
    WorldVoxel world;
    std::optional<std::uint32_t> x;  // the octree x when inside
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Row rows[] = {
      {"lowest corner", {-2048, 0, -2048}, 0},
      {"highest corner", {2047, 4095, 2047}, 4095},
      {"centre", {0, 100, 0}, 2048},
      {"below the low x edge", {-2049, 0, 0}, std::nullopt},
      {"below the bottom", {0, -1, 0}, std::nullopt},
      {"below the low z edge", {0, 0, -2049}, std::nullopt},
      // Past the far edges, where the cluster index would wrap round.
      {"past the high x edge", {2048, 0, 0}, std::nullopt},
      {"above the top", {0, 4096, 0}, std::nullopt},
      {"past the high z edge", {0, 0, 2048}, std::nullopt},
      {"far enough that a 32-bit sum wraps", {kMax, 0, 0}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<OctreeVoxel> voxel = octree_voxel(4096, row.world);
    ASSERT_EQ(voxel.has_value(), row.x.has_value());
    // A row outside the world carries no x, so the dereferences below need both optionals to hold
    // a value.
    if (!voxel) continue;
    EXPECT_EQ(voxel->x, *row.x);
    EXPECT_EQ(voxel->y, static_cast<std::uint32_t>(row.world.y));
    EXPECT_EQ(voxel->z, static_cast<std::uint32_t>(row.world.z + 2048));
  }
}

}  // namespace
}  // namespace stationeers
