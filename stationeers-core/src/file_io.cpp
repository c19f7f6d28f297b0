#include "stationeers/file_io.hpp"

#include "detail/file_descriptor.hpp"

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
  return {};
}

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = detail::open_regular_file(path);
  if (!fd) return unexpected(std::move(fd).error());
  return detail::read_descriptor(*fd, max_bytes);
}

}  // namespace stationeers
