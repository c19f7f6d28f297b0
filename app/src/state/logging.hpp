#pragma once

// The program's logger: records to standard error with a time stamp, level and
// module. QUILLMOOR_LOG sets the level filter (for example "debug", or
// "warn,quillmoor=debug,quillmoor_lib=info"); only errors are written when it
// is unset. QUILLMOOR_LOG_STYLE sets colours: "always", "never" or "auto" (the
// default).

#include <string_view>

#include <spdlog/logger.h>

namespace quillmoor {

// The module of the records about what the commands read of the installation
// (a fallback ore catalogue, a world without region map).
inline constexpr std::string_view kLibraryModule = "quillmoor_lib";

// Installs the logger once; a second call, or a failure to install, is ignored.
void configure_logging();

// The logger of module kLibraryModule; spdlog's default logger before
// configure_logging ran (in tests).
spdlog::logger& library_log();

}  // namespace quillmoor
