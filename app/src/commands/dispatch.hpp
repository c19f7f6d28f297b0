#pragma once

// The one entry point of the page's command calls. Knows the wire shape of the
// eleven commands; nothing else in the program does.

#include <optional>
#include <string>
#include <string_view>

#include "stationeers/install/discovery.hpp"

namespace quillmoor {

class AppState;

// What the shell hands over for one call: the arguments as JSON text, or raw
// bytes when the page sent a byte payload.
struct CommandPayload {
  std::string body;
  bool raw_bytes = false;
  // The program's own page asks for the rows as columns, which only
  // cmd_get_simulated_veins has (cmd_get_simulated_vein_columns); every other
  // caller gets the JSON answer.
  bool columns = false;
};

// One reply per matched call: a JSON answer text, or a plain failure text with
// which the page's call is rejected.
struct Reply {
  bool ok = false;
  std::string body;
};

// Answers the call when `command` is one of the eleven names; std::nullopt for
// any other name (the shell then answers "Command {} not found").
std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload);
// The same, with the environment that discovery reads given explicitly (tests).
std::optional<Reply> invoke_handler(AppState& state, std::string_view command, const CommandPayload& payload,
                                    const stationeers::EnvironmentGetter& env);

}  // namespace quillmoor
