#pragma once

// The one entry point of the page's command calls. Knows the wire shape of the
// eleven commands; nothing else in the program does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.hpp"  // CommandPayload, Reply
#include "stationeers/install/discovery.hpp"

namespace quillmoor {

class AppState;

// A command that also answers the program's own page in columns.
struct ColumnsForm {
  std::string_view command;
  // The failure when the page asks for a later part of an answer no longer held.
  std::string released;
};

// The columns form of `command`; std::nullopt when it answers in JSON only or
// is none of the eleven.
std::optional<ColumnsForm> columns_form(std::string_view command);
// Every command with a columns form, in the table's order.
std::vector<ColumnsForm> columns_forms();

// Answers the call when `command` is one of the eleven names (and, for a
// columns call, has a columns form); std::nullopt otherwise (the shell then
// answers "Command {} not found").
std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload);
// The same, with the environment that discovery reads given explicitly (tests).
std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload,
                                    const stationeers::EnvironmentGetter& env);

}  // namespace quillmoor
