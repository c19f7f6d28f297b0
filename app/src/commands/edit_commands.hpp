#pragma once

// Checking a restore box and saving the edit queue.

#include <cstdint>
#include <vector>

#include "commands/command_result.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/edits/apply_edits.hpp"

namespace quillmoor {

class AppState;

// null when no structure of the loaded save stands in the box's x/z extent,
// else the failure "BLOCKED:" followed by {"count":..,"samples":[..]}.
CommandResult cmd_validate_restore(AppState& state, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                                   std::int32_t z_max);

CommandResult cmd_apply_edits(AppState& state, std::vector<stationeers::Edit> edits,
                              const stationeers::SaveWriterHooks& hooks = {});

}  // namespace quillmoor
