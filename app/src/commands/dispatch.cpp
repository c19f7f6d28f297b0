#include "commands/dispatch.hpp"

#include <array>
#include <exception>
#include <new>

#include <spdlog/spdlog.h>

#include "commands/arguments.hpp"
#include "commands/command_failure.hpp"
#include "commands/command_result.hpp"
#include "commands/edit_commands.hpp"
#include "commands/edit_decoding.hpp"
#include "commands/overlay_commands.hpp"
#include "commands/recipe_commands.hpp"
#include "commands/save_commands.hpp"
#include "commands/simulated_veins.hpp"
#include "commands/terrain_commands.hpp"
#include "commands/world_detail_commands.hpp"
#include "state/app_state.hpp"
#include "state/fatal.hpp"

namespace quillmoor {

namespace {

struct Call {
  AppState& state;
  Arguments& args;
  const stationeers::EnvironmentGetter& env;
};

// Each body decodes its arguments in the command's declared order with
// QM_TRY; the first failure is the reply and nothing of the command runs.
using Body = CommandResult (*)(Call&);

CommandResult discover_saves(Call& call) { return cmd_discover_saves(call.env); }

CommandResult load_world(Call& call) {
  QM_TRY(save_path, call.args.path("savePath"));
  return cmd_load_world(save_path, call.state, call.env);
}

CommandResult read_world_meta(Call& call) {
  QM_TRY(save_path, call.args.path("savePath"));
  return cmd_read_world_meta(save_path);
}

CommandResult load_world_detail(Call& call) {
  QM_TRY(save_path, call.args.path("savePath"));
  return cmd_load_world_detail(save_path);
}

CommandResult load_recipes(Call& call) {
  QM_TRY(install_root, call.args.optional_path("installRoot"));
  return cmd_load_recipes(call.state, install_root, call.env);
}

CommandResult get_terrain_snapshot(Call& call) { return cmd_get_terrain_snapshot(call.state); }

CommandResult get_world_overlay(Call& call) { return cmd_get_world_overlay(call.state); }

CommandResult get_battery_overlay(Call& call) { return cmd_get_battery_overlay(call.state); }

CommandResult get_simulated_veins(Call& call) { return cmd_get_simulated_veins(call.state); }

CommandResult get_simulated_vein_columns(Call& call) { return cmd_get_simulated_vein_columns(call.state); }

CommandResult validate_restore(Call& call) {
  QM_TRY(x_min, call.args.i32("xMin"));
  QM_TRY(x_max, call.args.i32("xMax"));
  QM_TRY(z_min, call.args.i32("zMin"));
  QM_TRY(z_max, call.args.i32("zMax"));
  return cmd_validate_restore(call.state, x_min, x_max, z_min, z_max);
}

CommandResult apply_edits(Call& call) {
  QM_TRY(edits_json, call.args.value("edits"));
  auto edits = deserialize_edit_list(*edits_json);
  if (!edits) return command_failure(call.args.invalid_args("edits", edits.error()));
  return cmd_apply_edits(call.state, std::move(edits).value());
}

// The answer of a command in columns, for the program's own page.
struct ColumnsWriter {
  Body body;
  // Where the answer's parts after the first start: each column whole in one
  // part, so the page keeps the parts as they come instead of joining them.
  std::vector<std::size_t> (*cut)(std::string_view answer);
  // What the page is told when it asks for a later part of an answer no longer held.
  std::string (*released)();
};

struct Command {
  std::string_view name;
  Body body;
  std::optional<ColumnsWriter> columns = std::nullopt;
};

constexpr std::array<Command, 11> kCommands = {{
    {"cmd_discover_saves", discover_saves},
    {"cmd_load_world", load_world},
    {"cmd_read_world_meta", read_world_meta},
    {"cmd_load_world_detail", load_world_detail},
    {"cmd_load_recipes", load_recipes},
    {"cmd_get_terrain_snapshot", get_terrain_snapshot},
    {"cmd_get_world_overlay", get_world_overlay},
    {"cmd_get_battery_overlay", get_battery_overlay},
    {"cmd_get_simulated_veins", get_simulated_veins,
     ColumnsWriter{get_simulated_vein_columns, simulated_vein_column_parts,
                   [] { return failure::to_string(failure::SimulatedVeinsReleased{}); }}},
    {"cmd_validate_restore", validate_restore},
    {"cmd_apply_edits", apply_edits},
}};

const Command* find_command(std::string_view name) {
  for (const Command& candidate : kCommands) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

ColumnsForm form_of(const Command& command) { return ColumnsForm{command.name, command.columns->released()}; }

}  // namespace

std::optional<ColumnsForm> columns_form(std::string_view command) {
  const Command* match = find_command(command);
  if (match == nullptr || !match->columns) return std::nullopt;
  return form_of(*match);
}

std::vector<ColumnsForm> columns_forms() {
  std::vector<ColumnsForm> forms;
  for (const Command& command : kCommands) {
    if (command.columns) forms.push_back(form_of(command));
  }
  return forms;
}

std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload,
                                    const stationeers::EnvironmentGetter& env) {
  const Command* match = find_command(command);
  // A columns call of a command that has no such form names nothing.
  if (match == nullptr || (payload.columns && !match->columns)) return std::nullopt;
  const Body body = payload.columns ? match->columns->body : match->body;

  spdlog::debug("invoke {}", match->name);
  // The only catch-all of the command layer: anything a command did not turn
  // into a failure text is a fatal internal error, and so is an exception
  // that ends in std::terminate on its way.
  route_terminate_to_fatal_path();
  route_termination_signals_to_cleanup();
  const FatalContext context(match->name);
  try {
    Arguments args(match->name, payload);
    Call call{state, args, env};
    CommandResult result = body(call);
    if (result && payload.columns) {
      std::vector<std::size_t> parts = match->columns->cut(*result);
      return Reply{true, std::move(result).value(), std::move(parts)};
    }
    if (result) return Reply{true, std::move(result).value()};
    return Reply{false, std::move(result).error()};
  } catch (const std::bad_alloc&) {
    fatal_internal_error(match->name, "out of memory");
  } catch (const std::exception& error) {
    fatal_internal_error(match->name, error.what());
  } catch (...) {
    fatal_internal_error(match->name, "unknown exception");
  }
}

std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload) {
  return invoke_handler(state, command, payload, stationeers::process_environment());
}

}  // namespace quillmoor
