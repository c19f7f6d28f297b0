#pragma once

// The one way a fatal internal error ends the process: one line on standard
// error and exit status 101. Nothing after it runs: no destructors, no atexit
// handlers, so a half-finished command cannot write anything further; the
// temporary files of a save it was writing are removed on the way. Nothing
// is allocated on the way either, so memory that ran out cannot stop it.

#include <string_view>

namespace quillmoor {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal_internal_error(std::string_view message);
// The same for "{context}: {message}", without building the text first.
[[noreturn]] void fatal_internal_error(std::string_view context, std::string_view message);

// Makes std::terminate end the process through the fatal path as well, named
// after the command that is running: an exception can meet a function that
// must not throw (the JSON library's destructors allocate, so memory running
// out there is one), on the command's thread or on a worker of its parallel
// loops. Once per process; cheap after that.
void route_terminate_to_fatal_path();

// Makes SIGTERM, SIGINT and SIGHUP remove the temporary files of a save being
// written before they end the process as they would (and wait for the instant
// a save's new archive takes its place). A signal the process ignores, or
// that another part of it handles, is left as it is. Once per process.
void route_termination_signals_to_cleanup();

// While it lives, the command `name` runs. Commands run one at a time, so one
// name serves the whole process; `name` must outlive the object.
class FatalContext {
 public:
  explicit FatalContext(const std::string_view& name);
  ~FatalContext();
  FatalContext(const FatalContext&) = delete;
  FatalContext& operator=(const FatalContext&) = delete;

 private:
  const std::string_view* previous_;
};

}  // namespace quillmoor
