/*
 * Opens, writes, syncs and closes descriptors, handing back errno values instead of throwing them.
 * Writes, syncs and closes first ask the IoFaults hook, whose nonzero answer is returned as if the
 * system call had failed. A new file is made durable by flushing its contents and then the folder
 * that holds its name.
 */
#include "stationeers/durable_file.hpp"

#include <fcntl.h>     // open, O_RDONLY, O_DIRECTORY
#include <sys/stat.h>  // fchmod
#include <unistd.h>    // write, fsync, close

#include <cerrno>
#include <system_error>


namespace stationeers {

std::string errno_text(int code) { return std::generic_category().message(code); }

Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
  // c_str() would end at an embedded NUL and open a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return unexpected(EINVAL);
  Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd.valid()) return unexpected(errno);
  return fd;
}

int Descriptor::close() {
  if (fd_ < 0) return 0;
  // The member becomes -1 before the result is known, so a second call returns 0 instead of
  // closing a number the system may have reused.
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

int write_all(int fd, const char* data, std::size_t size, const IoFaults& faults) {
  while (size > 0) {
    if (const int injected = faults(SaveIoCall::Write)) return injected;
    // A write may take fewer bytes than asked: if 6 of 10 are taken, the next pass starts at the
    // seventh with 4 left.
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
  // An injected error wins over the real one, but the descriptor is closed either way.
  return injected != 0 ? injected : e;
}

}  // namespace

int flush_and_close(Descriptor& file, mode_t mode, const IoFaults& faults) {
  // The mode is set before the sync so that the sync covers it too. If either step fails, the
  // descriptor stays open in the caller's hands.
  if (::fchmod(file.get(), mode) != 0) return errno;
  if (const int e = sync(file.get(), faults)) return e;
  return close_reporting(file, faults);
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

int sync_parent_folder(const std::filesystem::path& path, const IoFaults& faults) {
  auto folder = open_descriptor(parent_folder(path), O_RDONLY | O_DIRECTORY);
  if (!folder) return folder.error();
  return sync_folder_and_close(*folder, faults);
}

int sync_folder_and_close(Descriptor& folder, const IoFaults& faults) {
  // The sync error is the one reported, so the result of this close is dropped.
  if (const int e = sync(folder.get(), faults)) {
    (void)folder.close();
    return e;
  }
  return close_reporting(folder, faults);
}

}  // namespace stationeers
