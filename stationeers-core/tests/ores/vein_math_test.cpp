/*
 * Pins the arithmetic behind vein placement: turning a random draw into a voxel coordinate,
 * converting floating values to int32, counting attempts and choosing by weight. The expected
 * values are exact, because another rounding or tie rule would give a different result for the
 * same draw.
 */
#include "ores/vein_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace stationeers {
namespace {

// Raw draws go up to 2147483646, so a draw scaled by this stays below 1.
constexpr double kScale = 1.0 / 2147483647.0;

TEST(VeinMath, ConversionsSaturateAndRoundAsTheGameDoes) {
  // A draw close to 1 is carried by the float rounding onto the next chunk.
  const double near_one = 2147483646 * kScale;
  // A draw is spread over 32 voxels from the corner. Here the product is so close to 32 that it
  // becomes 32 as a float, one past the chunk's last voxel.
  EXPECT_EQ(detail::voxel_from_draw(near_one, 0), 32);
  EXPECT_EQ(detail::voxel_from_draw(near_one, -2048), -2016);
  EXPECT_EQ(detail::voxel_from_draw(near_one, 4064), 4096);
  EXPECT_EQ(detail::voxel_from_draw(0.0, -32), -32);
  EXPECT_EQ(detail::voxel_from_draw(0.5, -32), -16);

  // A plain cast of NaN or an out-of-range value is undefined in C++, so these results need
  // explicit handling.
  EXPECT_EQ(detail::to_int32(std::nan("")), 0);
  EXPECT_EQ(detail::to_int32(3e9), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(detail::to_int32(-3e9), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(detail::to_int32(-1.5), -1);
  EXPECT_EQ(detail::floored_float_to_int32(2147483520.0f), 2147483520);
  EXPECT_EQ(detail::floored_float_to_int32(2147483648.0f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(detail::floored_float_to_int32(-1e10f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(detail::floored_float_to_int32(std::nanf("")), 0);
}

TEST(VeinMath, AttemptCounts) {
  struct Row {
    const char* name;
    float density;
    double draw;
    std::int32_t attempts;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale is 12 times the density clamped to 0..10. Its whole part is certain, and the
  // fraction adds one if it exceeds the draw: density 0.1 gives 1.2, so a draw of 0.1 adds one and
  // 0.5 does not. At density 1 a draw of 0 must not beat a fraction of 0.
  const Row rows[] = {
      {"density 1 is exactly twelve", 1.0f, 0.0, 12},
      {"density 0 makes none", 0.0f, 0.0, 0},
      {"negative density makes none", -3.0f, 0.0, 0},
      {"density 12 is clamped to 10", 12.0f, 0.999, 120},
      {"not a number makes none", nan, 0.0, 0},
      {"a tenth: the fraction beats a low draw", 0.1f, 0.1, 2},
      {"a tenth: a high draw keeps one", 0.1f, 0.5, 1},
      {"a quarter is three whatever the draw", 0.25f, 0.999, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(detail::attempt_count(detail::attempts_scale(row.density), row.draw), row.attempts);
  }
}

TEST(VeinMath, WeightedChoiceTakesTheFirstWeightAtLeastTheRemainder) {
  struct Row {
    const char* name;
    std::vector<float> weights;
    float r;
    std::size_t choice;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A weight that is passed over is subtracted from r: 2.5 becomes 1.5, then 0.5, which the third
  // weight covers. NaN fails each comparison and so falls through to the last.
  const Row rows[] = {
      {"a tie with the first weight takes it", {1, 1, 1}, 1.0f, 0},
      {"a tie with a running remainder", {1, 1, 1}, 2.0f, 1},
      {"in the third", {1, 1, 1}, 2.5f, 2},
      {"beyond every remainder takes the last", {1, 1, 1}, 3.5f, 2},
      {"not a number takes the last", {1, 2}, nan, 1},
      {"zero weights are passed over", {0, 0, 5}, 0.5f, 2},
      {"r of zero takes a zero weight", {0, 5}, 0.0f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(detail::choose_candidate(row.weights.data(), row.weights.size(), row.r), row.choice);
  }
}

}  // namespace
}  // namespace stationeers
