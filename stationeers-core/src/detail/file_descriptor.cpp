#include "detail/file_descriptor.hpp"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <sys/stat.h>  // fchmod
#include <unistd.h>    // pread, write, fsync, close

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "stationeers/read_limits.hpp"

// The durable write helpers are public (stationeers/durable_file.hpp); the
// descriptor helpers of the readers are the library's own.
namespace stationeers {

std::string errno_text(int code) { return std::generic_category().message(code); }

int Descriptor::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

}  // namespace stationeers

namespace stationeers::detail {

Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
  if (path.native().find('\0') != std::string::npos) return unexpected(EINVAL);
  Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd.valid()) return unexpected(errno);
  return fd;
}

namespace {

Unexpected<FileReadError> system_error(int code) {
  return unexpected(FileReadError{FileReadError::Kind::System, std::error_code(code, std::generic_category()), 0});
}

}  // namespace

Result<RegularFile, FileReadError> open_regular_file(const std::filesystem::path& path) {
  auto fd = open_descriptor(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return system_error(fd.error());
  RegularFile file{std::move(fd).value(), {}};
  if (::fstat(file.fd.get(), &file.info) != 0) return system_error(errno);
  if (S_ISDIR(file.info.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(file.info.st_mode)) return unexpected(FileReadError{FileReadError::Kind::NotRegular, {}, 0});
  return file;
}

Result<std::string, FileReadError> read_descriptor(const RegularFile& file, std::uint64_t max_bytes) {
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  if (size > max_bytes) return unexpected(FileReadError{FileReadError::Kind::TooLarge, {}, max_bytes});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Past the size, a probe: an honest file answers it with its end. It is a
  // page, not a byte, since some /proc files refuse reads of less.
  char probe[4096];
  std::size_t filled = 0;
  for (;;) {
    const bool probing = filled == bytes.size();
    char* into = probing ? probe : bytes.data() + filled;
    const std::size_t room = probing ? sizeof probe : bytes.size() - filled;
    const ssize_t got = ::pread(file.fd.get(), into, room, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    if (probing) return unexpected(FileReadError{FileReadError::Kind::Grew, {}, 0});
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t memory_budget(std::uint64_t divisor, std::uint64_t floor, std::uint64_t ceiling) {
  const std::uint64_t memory = physical_memory_bytes();
  if (memory == 0) return ceiling;
  return std::clamp(memory / divisor, floor, ceiling);
}

namespace read_limits {

std::uint64_t base_terrain_store() {
  static const std::uint64_t limit = memory_budget(4, kGiB, 2 * kGiB);
  return limit;
}

std::uint64_t save_world_xml() {
  static const std::uint64_t limit = memory_budget(4, kGiB, max_entry_bytes);
  return limit;
}

}  // namespace read_limits
}  // namespace stationeers::detail

namespace stationeers {

int write_all(int fd, const char* data, std::size_t size, const IoFaults& faults) {
  while (size > 0) {
    if (const int injected = faults(SaveIoCall::Write)) return injected;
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

}  // namespace stationeers

namespace stationeers::detail {

int copy_from_start(int from, int to, std::span<char> buffer, const IoFaults& faults) {
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int e = write_all(to, buffer.data(), static_cast<std::size_t>(n), faults)) return e;
    offset += n;
  }
}

}  // namespace stationeers::detail

namespace stationeers {

namespace {

// fsync(2), or the failure a test put in its place.
int sync(int fd, const IoFaults& faults) {
  if (const int injected = faults(SaveIoCall::Sync)) return injected;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Closes `file` whatever happens, as close(2) does even when it fails.
int close_reporting(Descriptor& file, const IoFaults& faults) {
  const int injected = faults(SaveIoCall::Close);
  const int e = file.close();
  return injected != 0 ? injected : e;
}

}  // namespace

int flush_and_close(Descriptor& file, mode_t mode, const IoFaults& faults) {
  if (::fchmod(file.get(), mode) != 0) return errno;
  if (const int e = sync(file.get(), faults)) return e;
  return close_reporting(file, faults);
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

int sync_parent_folder(const std::filesystem::path& path, const IoFaults& faults) {
  auto folder = detail::open_descriptor(parent_folder(path), O_RDONLY | O_DIRECTORY);
  if (!folder) return folder.error();
  if (const int e = sync(folder->get(), faults)) return e;
  return close_reporting(*folder, faults);
}

}  // namespace stationeers
