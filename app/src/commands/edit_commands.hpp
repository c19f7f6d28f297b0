#pragma once

// Checking a restore box and saving the edit queue.

#include <cstdint>

#include "commands/command_result.hpp"
#include "commands/edit_decoding.hpp"
#include "stationeers/archive/save_writer.hpp"

namespace quillmoor {

class AppState;

// null when no structure of the loaded save stands in the box's x/z extent,
// else the failure "BLOCKED:" followed by {"count":..,"samples":[..]}.
CommandResult cmd_validate_restore(AppState& state, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                                   std::int32_t z_max);

// Applies the decoded `edits` argument to the loaded save; the allowed ore
// names become mineable ids of the loaded world's catalogue here.
CommandResult cmd_apply_edits(AppState& state, EditList edits, const stationeers::SaveWriterHooks& hooks = {});

}  // namespace quillmoor
