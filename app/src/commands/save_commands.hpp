/*
 * Declares the commands that list, inspect and load saves, with two JSON writers for parts of
 * their answers. Only cmd_load_world takes the AppState and replaces the loaded world.
 */
#pragma once

// Finding and opening saves.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "stationeers/install/discovery.hpp"
#include "stationeers/json/json_writer.hpp"
#include "stationeers/world/world_meta.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

class AppState;

CommandResult cmd_discover_saves(const stationeers::EnvironmentGetter& env);
// Fails without touching the loaded save when the archive or its metadata cannot be read.
CommandResult cmd_load_world(const std::string& save_path, AppState& state, const stationeers::EnvironmentGetter& env);
CommandResult cmd_read_world_meta(const std::string& save_path);

// Writes `meta` as one object (its own "{" included) into `out`.
void serialize_world_meta(const stationeers::WorldMeta& meta, std::string& out);
void write_thing_type_counts_field(stationeers::json::JsonObject& object, std::string_view key,
                                   const std::vector<stationeers::ThingTypeCount>& counts);

}  // namespace quillmoor
