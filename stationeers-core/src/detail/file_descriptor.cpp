/*
 * Opens regular files, reads them whole under a byte limit, copies one descriptor into another,
 * and derives limits from the machine's memory. The size recorded by open_regular_file is what
 * read_descriptor checks and allocates by, so the two work as a pair. Both read loops track their
 * own offset and end at a read of 0 bytes.
 */
#include "detail/file_descriptor.hpp"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // pread, sysconf

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "stationeers/read_limits.hpp"

namespace stationeers::detail {

namespace {

Unexpected<FileReadError> system_error(int code) {
  return unexpected(FileReadError{FileReadError::Kind::System, std::error_code(code, std::generic_category()), 0});
}

}  // namespace

Result<RegularFile, FileReadError> open_regular_file(const std::filesystem::path& path) {
  // O_NOCTTY keeps a path that names a terminal from becoming the process's controlling terminal.
  auto fd = open_descriptor(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return system_error(fd.error());
  RegularFile file{std::move(fd).value(), {}};
  // Asking the descriptor rather than the path means a file swapped in after the open cannot pass
  // for the one checked.
  if (::fstat(file.fd.get(), &file.info) != 0) return system_error(errno);
  if (S_ISDIR(file.info.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(file.info.st_mode)) return unexpected(FileReadError{FileReadError::Kind::NotRegular, {}, 0});
  return file;
}

Result<std::string, FileReadError> read_descriptor(const RegularFile& file, std::uint64_t max_bytes) {
  // A negative size would become a huge unsigned one, so it counts as 0.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  if (size > max_bytes) return unexpected(FileReadError{FileReadError::Kind::TooLarge, {}, max_bytes});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Past the size, a probe: an honest file answers it with its end. It is a
  // page, not a byte, since some /proc files refuse reads of less.
  char probe[4096];
  std::size_t filled = 0;
  for (;;) {
    // With a recorded size of 10, reads of 6 and 4 fill the string and the third goes to the
    // probe. With a size of 0 the first read is already the probe.
    const bool probing = filled == bytes.size();
    char* into = probing ? probe : bytes.data() + filled;
    const std::size_t room = probing ? sizeof probe : bytes.size() - filled;
    const ssize_t got = ::pread(file.fd.get(), into, room, static_cast<off_t>(filled));
    if (got < 0) {
      // Nothing was read and filled has not moved, so the retry asks for the same range.
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    if (probing) return unexpected(FileReadError{FileReadError::Kind::Grew, {}, 0});
    filled += static_cast<std::size_t>(got);
  }
  // A file cut short since it was opened ends early: 10 recorded but 6 read leaves 6 bytes,
  // without the zero padding.
  bytes.resize(filled);
  return bytes;
}

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which must not reach the unsigned product.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t memory_budget(std::uint64_t divisor, std::uint64_t floor, std::uint64_t ceiling) {
  const std::uint64_t memory = physical_memory_bytes();
  if (memory == 0) return ceiling;
  // With divisor 4, floor 1 GiB and ceiling 2 GiB, a 6 GiB machine gets 1.5 GiB, a 2 GiB one the
  // floor and a 16 GiB one the ceiling. The floor must not exceed the ceiling.
  return std::clamp(memory / divisor, floor, ceiling);
}

namespace read_limits {

std::uint64_t base_terrain_store() {
  // Worked out at the first call and kept for the life of the process.
  static const std::uint64_t limit = memory_budget(4, kGiB, 2 * kGiB);
  return limit;
}

std::uint64_t save_world_xml() {
  static const std::uint64_t limit = memory_budget(4, kGiB, max_entry_bytes);
  return limit;
}

}  // namespace read_limits

int copy_from_start(int from, int to, std::span<char> buffer, const IoFaults& faults) {
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // The offset may move by n because write_all either writes the whole piece or reports an
    // error.
    if (const int e = write_all(to, buffer.data(), static_cast<std::size_t>(n), faults)) return e;
    offset += n;
  }
}

}  // namespace stationeers::detail
