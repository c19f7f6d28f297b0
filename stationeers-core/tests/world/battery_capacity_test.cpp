/*
 * Checks the lookup of a battery's capacity by prefab name and the function that gives one
 * capacity for each battery of a list. The lookup answers exact names and returns nothing for
 * others. The list function builds on two rules, which the rows pin down: a known kind gets its
 * listed capacity or its own charge if that is greater, and an unknown kind gets the largest
 * charge found under the same name.
 */
#include "stationeers/world/battery_capacity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stationeers {
namespace {

TEST(KnownBatteryCapacity, MatchesWholePrefabNamesExactly) {
  struct Row {
    const char* prefab;
    // Empty for a name the lookup must not know, such as one with other case, a trailing space or
    // a letter more or less.
    std::optional<double> capacity;
  };
  const Row rows[] = {
      {"ItemBatteryCell", 36000.0},
      {"ItemBatteryCellLarge", 288000.0},
      {"ItemBatteryCellHigh", 1080000.0},
      {"ItemBatteryCellNuclear", 90000000.0},
      {"StructureBattery", 3600000.0},
      {"StructureBatteryLarge", 9000000.0},
      {"itembatterycell", std::nullopt},
      {"ItemBatteryCell ", std::nullopt},
      {"ItemBatteryCel", std::nullopt},
      {"StructureBatteryLargeX", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.prefab);
    // Compares optionals, so an absent capacity is told apart from a capacity of zero.
    EXPECT_EQ(known_battery_capacity(row.prefab), row.capacity);
  }
}

struct CapacityCase {
  std::string name;
  std::vector<std::pair<std::string, double>> batteries;  // prefab, stored power
  // Expected results, index for index with batteries.
  std::vector<double> capacities;
};

class BatteryCapacities : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(BatteryCapacities, OnePerBatteryInOrder) {
  const CapacityCase& c = GetParam();
  std::vector<BatteryInfo> batteries;
  for (const auto& [prefab, power] : c.batteries) {
    BatteryInfo battery;
    battery.prefab = prefab;
    battery.power_stored = power;
    batteries.push_back(battery);
  }
  const std::vector<double> capacities = battery_capacities(batteries);
  // Stops here on a length mismatch, since the loop below indexes both vectors with the same i.
  ASSERT_EQ(capacities.size(), c.capacities.size());
  for (std::size_t i = 0; i < capacities.size(); ++i) {
    SCOPED_TRACE(i);
    // A NaN charge must not reach the result; this reports it plainly before the comparison, which
    // NaN would fail as well.
    EXPECT_FALSE(std::isnan(capacities[i]));
    EXPECT_EQ(capacities[i], c.capacities[i]);
  }
}

// Must stay above capacity_cases, which copies it: objects of one file are initialised in the
// order of their definitions.
const double kNan = std::nan("");

// For the unknown kinds A 10, B 20, A 5 the result is 10, 20, 10, because both A entries share
// their maximum. Known kinds do not share: cells holding 50000 and 100 give 50000 and 36000.
// Negative and NaN charges never raise a result, so an unknown kind with nothing better ends at 0.
const std::vector<CapacityCase> capacity_cases = {
    {"Empty", {}, {}},
    {"KnownKind", {{"ItemBatteryCell", 18000.0}}, {36000.0}},
    {"KnownKindOverfull", {{"ItemBatteryCell", 40000.0}}, {40000.0}},
    {"KnownKindNan", {{"StructureBatteryLarge", kNan}}, {9000000.0}},
    {"KnownKindNegative", {{"ItemBatteryCellNuclear", -5.0}}, {90000000.0}},
    {"UnknownKindTakesLargestCharge", {{"ModBattery", 100.0}, {"ModBattery", 300.0}}, {300.0, 300.0}},
    {"UnknownKindNegativeIsZero", {{"ModBattery", -5.0}}, {0.0}},
    {"UnknownKindNanIsZero", {{"ModBattery", kNan}}, {0.0}},
    {"UnknownKindNanNeverWins", {{"ModBattery", kNan}, {"ModBattery", 50.0}, {"ModBattery", kNan}},
     {50.0, 50.0, 50.0}},
    {"UnknownKindsAreSeparate", {{"A", 10.0}, {"B", 20.0}, {"A", 5.0}}, {10.0, 20.0, 10.0}},
    {"LowerCaseNameIsUnknown", {{"itembatterycell", 10.0}, {"ItemBatteryCell", 10.0}}, {10.0, 36000.0}},
    {"TrailingSpaceIsUnknown", {{"ItemBatteryCell ", 10.0}}, {10.0}},
    {"KnownKindDoesNotShareCharge", {{"ItemBatteryCell", 50000.0}, {"ItemBatteryCell", 100.0}},
     {50000.0, 36000.0}},
    {"EmptyPrefab", {{"", 3.0}, {"", 4.0}}, {4.0, 4.0}},
    {"RepeatedPrefabsKeepOrder",
     {{"StructureBattery", 1.0}, {"X", 2.0}, {"StructureBattery", 2.0}, {"X", 1.0}},
     {3600000.0, 2.0, 3600000.0, 2.0}},
};

INSTANTIATE_TEST_SUITE_P(BatteryCapacities, BatteryCapacities, ::testing::ValuesIn(capacity_cases),
                         [](const auto& info) { return info.param.name; });

// Infinity exceeds the listed 36000 of the known kind and is the largest charge of the unknown
// one, so both rules lead to it.
TEST(BatteryCapacities, InfiniteChargeIsItsOwnCapacity) {
  std::vector<BatteryInfo> batteries(2);
  batteries[0].prefab = "ItemBatteryCell";
  batteries[0].power_stored = INFINITY;
  batteries[1].prefab = "Mod";
  batteries[1].power_stored = INFINITY;
  const std::vector<double> capacities = battery_capacities(batteries);
  ASSERT_EQ(capacities.size(), 2u);
  EXPECT_EQ(capacities[0], INFINITY);
  EXPECT_EQ(capacities[1], INFINITY);
}

}  // namespace
}  // namespace stationeers
