#include "stationeers/ores/ore_yield.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace stationeers {
namespace {

TEST(MeanDropPerBlock, HalfwayToTheLargestDropLessOneIn32BitFloats) {
  const struct {
    std::uint32_t min_drop, max_drop;
    float mean;
  } rows[] = {
      {1, 3, 1.5f},  // halfway between 1 and 2
      {2, 2, 2.0f},  // max - 1 is below min
      {0, 0, 0.0f},  // max - 1 would wrap
      {5, 0, 5.0f},  // the smallest drop above the largest
      // In 32-bit floats 16777217 is 16777216 and the sum rounds down: the
      // mean is 16777216, where 64-bit arithmetic would give 16777217.5.
      {16777217, 16777219, 16777216.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.min_drop) + ".." + std::to_string(row.max_drop));
    EXPECT_EQ(mean_drop_per_block<float>(row.min_drop, row.max_drop), row.mean);
  }
}

TEST(MeanDropPerBlock, HalfwayToTheLargestDropLessOneIn64BitFloats) {
  const struct {
    std::uint32_t min_drop, max_drop;
    double mean;
  } rows[] = {
      {1, 3, 1.5},
      {2, 2, 2.0},  // max - 1 is below min
      {0, 0, 0.0},  // max - 1 would wrap
      {5, 0, 5.0},
      // 64-bit floats hold these exactly, where the 32-bit mean rounds.
      {16777217, 16777219, 16777217.5},
      {1, 4294967295u, 2147483647.5},  // a 32-bit sum of the two would wrap
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.min_drop) + ".." + std::to_string(row.max_drop));
    EXPECT_EQ(mean_drop_per_block<double>(row.min_drop, row.max_drop), row.mean);
  }
}

TEST(MiningYield, FollowsTheDifficultyExactly) {
  struct Row {
    const char* name;
    std::optional<std::string> difficulty;
    float yield;
  };
  const Row rows[] = {
      {"easy", "Easy", 2.0f},          {"creative", "Creative", 5.0f}, {"normal", "Normal", 1.0f},
      {"other case", "easy", 1.0f},    {"absent", std::nullopt, 1.0f}, {"padded", " Easy", 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(mining_yield_for(row.difficulty), row.yield);
  }
}

}  // namespace
}  // namespace stationeers
