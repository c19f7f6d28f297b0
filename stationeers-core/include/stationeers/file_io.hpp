#pragma once

// Whole-file reads with the operating system's error, for the installation's
// data files. Every read is bounded: a file is opened without blocking, must
// be a regular file, and is read up to the size it had when it was opened and
// never past the limit the caller names for its kind.

#include <cstdint>
#include <filesystem>
#include <string>

#include "stationeers/file_read_error.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

// The file's bytes, at most `max_bytes` of them. A folder in the file's place
// is an error (EISDIR); so is a path holding a NUL byte (EINVAL), which would
// otherwise name a different file.
Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace stationeers
