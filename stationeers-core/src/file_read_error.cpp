/*
 * Words a file read error for a message, taking the system's own text where there is an error
 * code.
 */
#include "stationeers/file_read_error.hpp"

namespace stationeers {

std::string to_string(const FileReadError& error) {
  using Kind = FileReadError::Kind;
  switch (error.kind) {
    case Kind::System:
      return error.code.message();
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return "larger than " + std::to_string(error.limit) + " bytes, the most read for this file";
    case Kind::Grew:
      return "grew while it was read";
  }
  // Reached only by a kind outside the enumerators above.
  return {};
}

}  // namespace stationeers
