/*
 * Checks the seed made from a chunk's corner and the world seed, and the list of chunk corners
 * around a simulation sphere. Corners lie 32 apart and come in a fixed order, with x moving
 * fastest, then z, then y, so tests can index into the list.
 */
#include "ores/chunk_grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "stationeers/ores/vein_simulation.hpp"

namespace stationeers {
namespace {

TEST(ChunkSeed, WrapsLeftShiftsAndFillsRightShiftsWithTheSign) {
  struct Row {
    const char* name;
    ChunkCorner corner;
    std::int32_t world_seed;
    std::int32_t seed;
  };
  // Shifting 8 left by 28 gives 2 to the 31st, the sign bit alone. Going from -2048 to -128 is
  // four places right with the sign filled in.
  const Row rows[] = {
      {"origin", {0, 0, 0}, 0, 0},
      {"west, low", {-2048, 32, 64}, 12345, -13763},
      {"top, south", {32, 4064, -32}, -1, 65057},
      {"z << 28 wraps to the sign bit", {0, 0, 8}, 0, std::numeric_limits<std::int32_t>::min()},
      {"negative z shifts in ones", {0, 0, -2048}, 0, -128},
      {"the lowest world seed", {0, 0, 0}, std::numeric_limits<std::int32_t>::min(),
       std::numeric_limits<std::int32_t>::min()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(detail::chunk_seed(row.corner, row.world_seed), row.seed);
  }
}

TEST(EnumerateChunks, AWholeWorldOf4096) {
  const VeinRules rules;
  const SimulationContext context{rules, nullptr, 0, 4096, false};
  // Half the space diagonal of a 4096 cube, plus one chunk edge, so the sphere reaches the
  // corners. All 128 * 128 * 128 = 2097152 chunks must appear.
  const double radius = 4096 * 0.5 * 1.732050808 + 32.0;
  const std::vector<ChunkCorner> chunks = enumerate_chunks(context, SimulationSphere{0, 2048, 0, radius});
  ASSERT_EQ(chunks.size(), 2097152u);
  EXPECT_EQ(chunks[0], (ChunkCorner{-2048, 0, -2048}));
  EXPECT_EQ(chunks[1], (ChunkCorner{-2016, 0, -2048}));
  EXPECT_EQ(chunks[128], (ChunkCorner{-2048, 0, -2016}));
  EXPECT_EQ(chunks[128 * 128], (ChunkCorner{-2048, 32, -2048}));
  EXPECT_EQ(chunks.back(), (ChunkCorner{2016, 4064, 2016}));
}

TEST(EnumerateChunks, ASmallSphereAndTheEdges) {
  const VeinRules rules;
  const SimulationContext context{rules, nullptr, 0, 4096, false};
  // Grown by a chunk's diagonal and one metre: 63.4 m around (0, 100, 0).
  const std::vector<ChunkCorner> small = enumerate_chunks(context, SimulationSphere{0, 100, 0, 7});
  // In x and z, 63.4 rounds outward to -64 and 64, five corners. In y, 36.6 to 163.4 becomes 32 to
  // 192, six corners.
  ASSERT_EQ(small.size(), 5u * 6u * 5u);
  EXPECT_EQ(small.front(), (ChunkCorner{-64, 32, -64}));
  EXPECT_EQ(small.back(), (ChunkCorner{64, 192, 64}));
  // Clamped to the world, and nothing at all for a world smaller than a chunk.
  EXPECT_EQ(enumerate_chunks(context, SimulationSphere{-2048, 0, 2047, 1}).front(), (ChunkCorner{-2048, 0, 1984}));
  const SimulationContext tiny{rules, nullptr, 0, 16, false};
  EXPECT_TRUE(enumerate_chunks(tiny, SimulationSphere{0, 8, 0, 100}).empty());
}

}  // namespace
}  // namespace stationeers
