/*
 * Reads a regular file whole into a string, with the caller's byte limit, passing on a failed
 * open.
 */
#include "stationeers/file_io.hpp"

#include "detail/file_descriptor.hpp"

namespace stationeers {

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = detail::open_regular_file(path);
  if (!fd) return unexpected(std::move(fd).error());
  return detail::read_descriptor(*fd, max_bytes);
}

}  // namespace stationeers
