#pragma once

// The full world.xml of a save for the detail tabs, read without touching the
// loaded save.

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_result.hpp"
#include "stationeers/json/json_writer.hpp"
#include "stationeers/result.hpp"
#include "stationeers/world/world_detail.hpp"

namespace quillmoor {

// The save at `save_path` need not be the loaded one.
CommandResult cmd_load_world_detail(const std::string& save_path);

// The reply of cmd_load_world_detail: the detail as JSON in a fresh answer
// buffer, or the failure text unchanged. The detail is consumed: its records
// are written where they lie and dropped with it.
CommandResult serialize_world_detail(stationeers::Result<stationeers::WorldDetail, std::string> outcome);

// [[name, amount], ...] with the amount null when not finite.
void write_gases_field(stationeers::json::JsonObject& object, std::string_view key,
                       const std::vector<stationeers::GasAmount>& gases);

}  // namespace quillmoor
