#pragma once

// The program's logger: records to standard error with a time stamp, level and
// module. QUILLMOOR_LOG sets the level filter (for example "debug", or
// "warn,quillmoor=debug"); only errors are written when it is unset.
// QUILLMOOR_LOG_STYLE sets colours: "always", "never" or "auto" (the default).

namespace quillmoor {

// Installs the logger once; a second call, or a failure to install, is ignored.
void configure_logging();

}  // namespace quillmoor
