#pragma once

// Whole-file reads with the operating system's error, for the installation's
// data files. Every read is bounded: a file is opened without blocking, must
// be a regular file, and is read up to the size it had when it was opened and
// never past the limit the caller names for its kind.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "stationeers/result.hpp"

namespace stationeers {

struct FileReadError {
  enum class Kind {
    System,      // the operating system's error (`code`), EISDIR for a folder
    NotRegular,  // a device, FIFO or socket in the file's place
    TooLarge,    // larger than `limit` bytes
    Grew,        // more bytes than the file's size said (a file still growing, or a /proc file)
  };
  Kind kind = Kind::System;
  std::error_code code;  // System
  std::uint64_t limit = 0;  // TooLarge
};

// The error's display text ("No such file or directory", "not a regular
// file", "larger than 67108864 bytes, the most read for this file",
// "grew while it was read").
std::string to_string(const FileReadError& error);

// The file's bytes, at most `max_bytes` of them. A folder in the file's place
// is an error (EISDIR); so is a path holding a NUL byte (EINVAL), which would
// otherwise name a different file.
Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace stationeers
