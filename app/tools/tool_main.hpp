#pragma once

// The last catch of every tool of ours: whatever a tool's work throws (memory
// running out, a filesystem call that throws) ends as one line on standard
// error, "<tool>: <what>", and exit status 1, never as an abort.

#include <cstdio>
#include <exception>
#include <new>

namespace quillmoor::tools {

// `run()`'s exit status, or 1 when it threw.
template <class Run>
int run_main(const char* tool, Run&& run) noexcept {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", tool, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an unknown failure\n", tool);
  }
  return 1;
}

}  // namespace quillmoor::tools
