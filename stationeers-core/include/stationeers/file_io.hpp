#pragma once

// Whole-file reads with the operating system's error, for the installation's
// data files.

#include <filesystem>
#include <string>
#include <system_error>

#include "stationeers/result.hpp"

namespace stationeers {

// The file's bytes. A folder in the file's place is an error (EISDIR); so is a
// path holding a NUL byte, which would otherwise name a different file.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace stationeers
