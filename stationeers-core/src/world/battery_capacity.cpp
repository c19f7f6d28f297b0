#include "stationeers/world/battery_capacity.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

namespace stationeers {

namespace {

constexpr std::array<std::pair<std::string_view, double>, 6> kKnownCapacities{{
    {"ItemBatteryCell", 36000.0},
    {"ItemBatteryCellLarge", 288000.0},
    {"ItemBatteryCellHigh", 1080000.0},
    {"ItemBatteryCellNuclear", 90000000.0},
    {"StructureBattery", 3600000.0},
    {"StructureBatteryLarge", 9000000.0},
}};

}  // namespace

std::optional<double> known_battery_capacity(std::string_view prefab) {
  for (const auto& [name, capacity] : kKnownCapacities) {
    if (prefab == name) return capacity;
  }
  return std::nullopt;
}

std::vector<double> battery_capacities(std::span<const BatteryInfo> batteries) {
  // Largest charge per prefab, starting at 0: comparisons with NaN are false,
  // so a NaN charge never replaces an entry, and a negative one never lowers it.
  std::unordered_map<std::string_view, double> largest;
  largest.reserve(batteries.size());
  for (const BatteryInfo& battery : batteries) {
    double& entry = largest.try_emplace(battery.prefab, 0.0).first->second;
    if (battery.power_stored > entry) entry = battery.power_stored;
  }

  std::vector<double> capacities;
  capacities.reserve(batteries.size());
  for (const BatteryInfo& battery : batteries) {
    const double base = known_battery_capacity(battery.prefab).value_or(largest.at(battery.prefab));
    capacities.push_back(battery.power_stored > base ? battery.power_stored : base);
  }
  return capacities;
}

}  // namespace stationeers
