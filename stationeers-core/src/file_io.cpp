#include "stationeers/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "detail/file_descriptor.hpp"

namespace stationeers {

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto fd = detail::open_descriptor(path, O_RDONLY);
  if (!fd) return unexpected(std::error_code(fd.error(), std::generic_category()));

  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return unexpected(std::error_code(errno, std::generic_category()));
  if (S_ISDIR(info.st_mode)) return unexpected(std::make_error_code(std::errc::is_a_directory));

  std::string bytes;
  // The size is a hint only: the file may change while it is read.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::error_code(errno, std::generic_category()));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace stationeers
