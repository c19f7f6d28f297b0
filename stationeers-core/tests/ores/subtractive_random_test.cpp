#include "stationeers/ores/subtractive_random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace stationeers {
namespace {

TEST(SubtractiveRandom, DrawsTheFrameworksNumbers) {
  struct Row {
    const char* name;
    std::int32_t seed;
    std::vector<std::int32_t> raw;
  };
  const Row rows[] = {
      {"seed 0", 0, {1559595546, 1755192844, 1649316166, 1198642031, 442452829}},
      {"seed 1", 1, {534011718, 237820880, 1002897798}},
      {"a negative seed counts by its size", -1, {534011718, 237820880, 1002897798}},
      {"the chunk seed -13763", -13763, {1859382513, 295835740, 2018066903}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SubtractiveRandom random(row.seed);
    for (std::int32_t expected : row.raw) EXPECT_EQ(random.next_raw(), expected);
  }
  // The smallest seed has no size of its own and seeds as the largest does.
  SubtractiveRandom lowest(std::numeric_limits<std::int32_t>::min());
  SubtractiveRandom highest(std::numeric_limits<std::int32_t>::max());
  std::vector<std::int32_t> a, b;
  for (int i = 0; i < 3; ++i) a.push_back(lowest.next_raw()), b.push_back(highest.next_raw());
  EXPECT_EQ(a[2], 1649316172);
  EXPECT_EQ(a, b);
}

// Draws far enough into the sequence that both cursors have gone round the
// 55 entries, some many times: a cursor that wraps one entry early or late,
// or a lag other than 21, changes draws 55 to 57 and everything after.
TEST(SubtractiveRandom, DrawsTheSameNumbersPastTheTablesEnd) {
  struct Row {
    const char* name;
    std::int32_t seed;
    std::int32_t first;
    std::int32_t draw_55;
    std::int32_t draw_56;
    std::int32_t draw_57;
    std::int32_t draw_1000;
  };
  const Row rows[] = {
      {"seed 42", 42, 1434747710, 1298281176, 1107915559, 109080762, 2076300622},
      {"a world seed", 20240611, 616968379, 1964846625, 1675230039, 542368471, 1612262099},
      {"a negative world seed", -1375712, 1073907245, 1170591116, 28269068, 253099708, 1875863980},
      {"the largest seed", std::numeric_limits<std::int32_t>::max(), 1559595546, 418573420, 1885901857, 1772582790,
       1295831522},
      {"the generator's own constant, which seeds the last entry with 0", 161803398, 1639093931, 114822884,
       1282783151, 501168601, 436383389},
      {"its negative", -161803398, 1639093931, 114822884, 1282783151, 501168601, 436383389},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SubtractiveRandom random(row.seed);
    std::vector<std::int32_t> draws(1001);
    for (int i = 1; i <= 1000; ++i) draws[i] = random.next_raw();
    EXPECT_EQ(draws[1], row.first);
    EXPECT_EQ(draws[55], row.draw_55);
    EXPECT_EQ(draws[56], row.draw_56);
    EXPECT_EQ(draws[57], row.draw_57);
    EXPECT_EQ(draws[1000], row.draw_1000);
  }
}

TEST(SubtractiveRandom, SamplesAreRawTimesTheReciprocal) {
  constexpr double kScale = 1.0 / 2147483647.0;
  SubtractiveRandom random(0), again(0);
  EXPECT_EQ(random.sample(), again.next_raw() * kScale);
  // The exact doubles of seed 7's first two samples.
  SubtractiveRandom seven(7);
  const double first = seven.sample();
  const double second = seven.sample();
  EXPECT_EQ(first, 0.38322046929189024);
  EXPECT_EQ(second, 0.87125568272138743);
  // Long runs stay in range: 0 to 2147483646, samples below 1.
  for (int i = 0; i < 100000; ++i) {
    const double s = random.sample();
    ASSERT_GE(s, 0.0);
    ASSERT_LT(s, 1.0);
  }
}

}  // namespace
}  // namespace stationeers
