#include "detail/file_descriptor.hpp"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fchmod
#include <unistd.h>    // pread, write, fsync, close

#include <cerrno>
#include <system_error>
#include <vector>

namespace stationeers::detail {

namespace {

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

}  // namespace

std::string errno_text(int code) { return std::generic_category().message(code); }

int Descriptor::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
  if (path.native().find('\0') != std::string::npos) return unexpected(EINVAL);
  Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd.valid()) return unexpected(errno);
  return fd;
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int copy_from_start(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int e = write_all(to, buffer.data(), static_cast<std::size_t>(n))) return e;
    offset += n;
  }
}

int flush_and_close(Descriptor& file, mode_t mode) {
  if (::fchmod(file.get(), mode) != 0) return errno;
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

int sync_parent_folder(const std::filesystem::path& path) {
  auto folder = open_descriptor(parent_folder(path), O_RDONLY | O_DIRECTORY);
  if (!folder) return folder.error();
  if (::fsync(folder->get()) != 0) return errno;
  return folder->close();
}

}  // namespace stationeers::detail
