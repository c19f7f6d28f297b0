#pragma once

// Why a file could not be read: the one error of every bounded whole-file
// read, from the descriptor layer up to the installation's readers.

#include <cstdint>
#include <string>
#include <system_error>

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

}  // namespace stationeers
