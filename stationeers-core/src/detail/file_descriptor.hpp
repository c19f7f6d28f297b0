#pragma once

// File descriptors of our own, for the readers and the writer of saves and for
// whole-file reads: opened, written, flushed and closed with the operating
// system's error kept as a value at every step.

#include <sys/stat.h>   // struct stat
#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "stationeers/durable_file.hpp"
#include "stationeers/file_read_error.hpp"
#include "stationeers/read_limits.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The durable write helpers are public (the shell's self-update writes through
// them too); the readers and the save writer know them by these names as well.
using stationeers::Descriptor;
using stationeers::errno_text;
using stationeers::flush_and_close;
using stationeers::IoFaults;
using stationeers::open_descriptor;
using stationeers::parent_folder;
using stationeers::sync_folder_and_close;
using stationeers::sync_parent_folder;
using stationeers::write_all;


// ---- Reading ----

// A regular file opened for reading, with what fstat(2) said of it when it was
// opened.
struct RegularFile {
  Descriptor fd;
  struct stat info {};
};

// Opens `path` for reading without blocking (a FIFO without a writer, or a
// device, must not hang the caller) and checks the open descriptor: a folder
// is EISDIR, anything else that is not a regular file is NotRegular. Links
// are followed: what they lead to is what is checked.
Result<RegularFile, FileReadError> open_regular_file(const std::filesystem::path& path);

// The file's bytes from its first byte, read at explicit offsets: at most the
// size fstat gave when it was opened, which must not be above `max_bytes`
// (TooLarge). A file that yields more than that size is Grew: a file still
// being written, or a /proc file that calls itself empty and never ends.
Result<std::string, FileReadError> read_descriptor(const RegularFile& file, std::uint64_t max_bytes);

// What this machine's memory holds in bytes, or 0 when it cannot be told.
std::uint64_t physical_memory_bytes();

// This machine's memory divided by `divisor`, within [floor, ceiling]; the
// ceiling when the memory cannot be told.
std::uint64_t memory_budget(std::uint64_t divisor, std::uint64_t floor, std::uint64_t ceiling);

// Copies `from` from its first byte to its end into `to` through `buffer`,
// reading at explicit offsets so that the file position of `from` (shared with
// any duplicate of it) is left alone. 0 or the errno of the first failing read
// or write.
int copy_from_start(int from, int to, std::span<char> buffer, const IoFaults& faults = {});

}  // namespace stationeers::detail
