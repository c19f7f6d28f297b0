#pragma once

// Start-up: the order in which the program comes up, and the start-up thread
// with its 8 MiB stack on which the application context is built.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "shell/window_backend.hpp"
#include "stationeers/result.hpp"

namespace quillmoor {
class AppState;
}

namespace quillmoor::shell {

inline constexpr std::size_t startup_stack_bytes = 8'388'608;

struct StartupThreadError {
  enum class Kind { Create, Join, Failed };
  Kind kind = Kind::Failed;
  std::string os_error;  // for Create and Join
};
std::string to_string(const StartupThreadError& error);

// Runs `build` on a fresh thread with an 8 MiB stack, waits for it without a
// time limit and gives its result. A `build` that throws yields Failed.
stationeers::Result<AppContext, StartupThreadError> build_on_startup_thread(std::function<AppContext()> build);

// WebKit opens its remote inspector, a listening socket through which any local
// process may run script in the page, when it finds one of these variables.
inline constexpr std::string_view inspector_variable_prefix = "WEBKIT_INSPECTOR";

// The names of the variables in `environment` (entries "NAME=value", ended by
// a null pointer, as `environ` holds them) that begin with the prefix above.
std::vector<std::string> inspector_variable_names(const char* const* environment);

// Takes those variables out of this process's environment, and so out of the
// web processes it starts; gives the names removed. Called before the toolkit
// starts, while no other thread reads the environment.
std::vector<std::string> remove_inspector_variables();

// Collects what the shell is built from, in start-up order.
class ShellBuilder {
 public:
  // The one managed state; a second one is a fatal internal error.
  ShellBuilder& manage(AppState& state);
  ShellBuilder& register_dialogs();
  ShellBuilder& register_process_control();
  ShellBuilder& register_updater();
  ShellBuilder& invoke_handler(CommandHandler handler);
  // Fails when something the shell needs is missing.
  stationeers::Result<ShellSetup, std::string> build(AppContext context, int* argc, char*** argv);

 private:
  AppState* state_ = nullptr;
  RegisteredServices services_;
  CommandHandler handler_;
};

// The program: logger, state, services, dispatcher, context, window. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quillmoor::shell
