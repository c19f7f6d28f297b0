#pragma once

// The markers over the maps: the save's recorded ore veins with their totals,
// its batteries with their capacities, and its structures and players.

#include <cstdint>
#include <functional>

#include "commands/command_result.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/terrain_archive.hpp"

namespace quillmoor {

class AppState;

// Reads terrain.dat and world.xml afresh, without the lock; fails with "world
// unloaded mid-call" when a save was loaded meanwhile. `between_phases` runs
// after the reads, before the lock is taken again (tests load a save there).
CommandResult cmd_get_world_overlay(AppState& state, const std::function<void()>& between_phases = {});
CommandResult cmd_get_battery_overlay(AppState& state);

}  // namespace quillmoor
