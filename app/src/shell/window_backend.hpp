#pragma once

// The window backend: the one part of the shell that knows the platform's
// toolkit and web view. Everything it needs arrives in a ShellSetup.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_operations.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// Answers a program command, or std::nullopt when no command has that name.
using CommandHandler = std::function<std::optional<Reply>(std::string_view command, const CommandPayload& payload)>;

struct ShellSetup {
  AppContext context;
  CommandHandler handler;
  RegisteredServices services;
  int* argc = nullptr;
  char*** argv = nullptr;
};

// Creates the configured window, serves the page and runs the event loop until
// the window closes. Fails, before any window exists, when the toolkit cannot
// start (no display).
stationeers::Result<void, std::string> run_window(ShellSetup& setup);

// Ends the event loop; callable from any thread.
void quit_event_loop();

}  // namespace quillmoor::shell
