/*
 * Holds the steps the start-up sequence is made of: building the context on a thread with a larger
 * stack, clearing inspector variables from the environment, and collecting services and command
 * handler in a builder. The builder's methods return the builder itself so that calls chain, and
 * its last step checks the parts and moves them into the window's setup.
 */
#include "shell/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include <spdlog/spdlog.h>

#include "state/app_state.hpp"
#include "state/fatal.hpp"

namespace quillmoor::shell {

std::string to_string(const StartupThreadError& error) {
  switch (error.kind) {
    case StartupThreadError::Kind::Create:
      return "unable to create thread with 8MiB stack: " + error.os_error;
    case StartupThreadError::Kind::Join:
      return "waiting for the start-up thread failed: " + error.os_error;
    case StartupThreadError::Kind::Failed:
      return "the generated application context failed during its creation";
  }
  // Reached only by a value outside the enum; with no default case, compilers can warn about a
  // kind that lacks one.
  return {};
}

namespace {

// Shared between the caller and the thread without a lock: the caller reads the result only after
// the join.
struct StartupJob {
  std::function<AppContext()> build;
  std::optional<AppContext> result;
};

void* startup_main(void* data) {
  auto* job = static_cast<StartupJob*>(data);
  // An exception that left a thread's start function would terminate the process.
  try {
    job->result.emplace(job->build());
  } catch (...) {
    // Leaves `result` empty: the caller reports the failure.
  }
  return nullptr;
}

}  // namespace

stationeers::Result<AppContext, StartupThreadError> build_on_startup_thread(std::function<AppContext()> build) {
  StartupJob job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  // The pthread calls return their error code and need not set errno, so strerror gets the
  // returned value.
  if (int rc = pthread_attr_init(&attributes); rc != 0) {
    return stationeers::unexpected(StartupThreadError{StartupThreadError::Kind::Create, std::strerror(rc)});
  }
  pthread_attr_setstacksize(&attributes, startup_stack_bytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, &startup_main, &job);
  // A created thread no longer depends on the attributes, so they are released here for success
  // and failure alike.
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    return stationeers::unexpected(StartupThreadError{StartupThreadError::Kind::Create, std::strerror(rc)});
  }
  // Linux allows 15 characters for a thread name.
  pthread_setname_np(thread, "qm-startup");
  // The job lives on this stack frame and the thread writes to it, so the function must wait here.
  if (int join = pthread_join(thread, nullptr); join != 0) {
    return stationeers::unexpected(StartupThreadError{StartupThreadError::Kind::Join, std::strerror(join)});
  }
  // The thread ran to its end without a result, so build threw.
  if (!job.result) return stationeers::unexpected(StartupThreadError{StartupThreadError::Kind::Failed, {}});
  return std::move(*job.result);
}

std::vector<std::string> inspector_variable_names(const char* const* environment) {
  std::vector<std::string> names;
  // A null environment gives an empty list.
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    std::string_view variable(*entry);
    if (!variable.starts_with(inspector_variable_prefix)) continue;
    // "WEBKIT_INSPECTOR_X=1" gives "WEBKIT_INSPECTOR_X"; an entry without "=" is taken whole.
    names.emplace_back(variable.substr(0, variable.find('=')));
  }
  return names;
}

std::vector<std::string> remove_inspector_variables() {
  // The names are copied first: unsetenv rearranges `environ` under the loop.
  std::vector<std::string> names = inspector_variable_names(environ);
  for (const std::string& name : names) {
    ::unsetenv(name.c_str());
    spdlog::debug("removed {} from the environment: the page is never open to a remote inspector", name);
  }
  return names;
}

ShellBuilder& ShellBuilder::manage(AppState& state) {
  if (state_ != nullptr) fatal_internal_error("state for type 'quillmoor::AppState' is already being managed");
  // Only the address is kept; the caller owns the state.
  state_ = &state;
  return *this;
}

ShellBuilder& ShellBuilder::register_dialogs() {
  services_.dialogs = true;
  return *this;
}

ShellBuilder& ShellBuilder::register_process_control() {
  services_.process_control = true;
  return *this;
}

ShellBuilder& ShellBuilder::register_updater() {
  services_.updater = true;
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  // A later handler replaces an earlier one.
  handler_ = std::move(handler);
  return *this;
}

stationeers::Result<ShellSetup, std::string> ShellBuilder::build(AppContext context, int* argc, char*** argv) {
  // Both checks come before the moves, so a failed build leaves the handler in the builder. The
  // argc and argv pointers are passed on as they are and must stay valid as long as the setup uses
  // them.
  if (!handler_) return stationeers::unexpected(std::string("no command handler registered"));
  if (context.config.windows.empty()) return stationeers::unexpected(std::string("no window configured"));
  ShellSetup setup{std::move(context), std::move(handler_), services_, argc, argv};
  return setup;
}

}  // namespace quillmoor::shell
