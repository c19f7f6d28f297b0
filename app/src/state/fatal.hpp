#pragma once

// The one way a fatal internal error ends the process: one line on standard
// error and exit status 101. Nothing after it runs: no destructors, no atexit
// handlers, so a half-finished command cannot write anything further.

#include <string_view>

namespace quillmoor {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal_internal_error(std::string_view message);

}  // namespace quillmoor
