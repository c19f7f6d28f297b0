#pragma once

// Capacities for the battery map, which colours each battery by how full it is.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "stationeers/world/world_summary.hpp"

namespace stationeers {

// The fixed capacity of the battery kinds the program knows, matched on the
// whole prefab name; nothing for any other prefab.
std::optional<double> known_battery_capacity(std::string_view prefab);

// One capacity per battery, in the same order. A known kind has its fixed
// capacity; any other kind the largest charge among the batteries of that kind
// (at least 0). A battery's capacity is never below its own charge; a NaN
// charge is ignored.
std::vector<double> battery_capacities(std::span<const BatteryInfo> batteries);

}  // namespace stationeers
