#pragma once

// File descriptors of our own, for the readers and the writer of saves and for
// whole-file reads: opened, written, flushed and closed with the operating
// system's error kept as a value at every step.

#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "stationeers/durable_file.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The durable write helpers are public (the shell's self-update writes through
// them too); the readers and the save writer know them by these names as well.
using stationeers::Descriptor;
using stationeers::errno_text;
using stationeers::flush_and_close;
using stationeers::IoFaults;
using stationeers::parent_folder;
using stationeers::sync_parent_folder;
using stationeers::write_all;

// open(2) of `path` with close-on-exec added; the errno on failure. A path
// holding a NUL byte is refused (EINVAL): the system call would open the file
// named by its first part.
Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Copies `from` from its first byte to its end into `to` through `buffer`,
// reading at explicit offsets so that the file position of `from` (shared with
// any duplicate of it) is left alone. 0 or the errno of the first failing read
// or write.
int copy_from_start(int from, int to, std::span<char> buffer, const IoFaults& faults = {});

}  // namespace stationeers::detail
