#pragma once

// The ore veins the game would place in the loaded save's world that the
// save's terrain has not recorded: the vein placement replayed over the whole
// world on the base terrain of the terrain map.

#include <chrono>
#include <cstdint>

#include "commands/command_result.hpp"

namespace quillmoor {

class AppState;

// Needs the base terrain that cmd_get_terrain_snapshot keeps. Fills the
// summary, vein rule, save terrain and simulated vein caches it finds empty,
// and keeps each one filled even when a later step fails.
CommandResult cmd_get_simulated_veins(AppState& state);

// Whole milliseconds from `start` to `end`, the fraction dropped: 0 when `end`
// is earlier, and at most 4294967295 rather than wrapping round to a small time.
std::uint32_t elapsed_milliseconds(std::chrono::steady_clock::time_point start,
                                   std::chrono::steady_clock::time_point end);

}  // namespace quillmoor
