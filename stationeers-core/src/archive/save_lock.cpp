#include "archive/save_lock.hpp"

#include <fcntl.h>     // open flags
#include <sys/file.h>  // flock

#include <cerrno>
#include <thread>

#include "archive/save_files.hpp"

namespace stationeers::detail {

namespace {

constexpr std::chrono::milliseconds kLockPoll{10};

}  // namespace

Result<SaveLock, SaveArchiveError> lock_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                             const struct stat& opened, std::chrono::milliseconds wait) {
  using Kind = SaveArchiveError::Kind;
  const SaveIdentity read = save_identity_of(opened);
  const SaveIdentity reference = save.loaded.value_or(read);
  if (read != reference) return unexpected(save_refused(Kind::Changed, save.shown));
  if ((opened.st_mode & S_IWUSR) == 0) return unexpected(save_refused(Kind::ReadOnly, save.shown));

  // O_NONBLOCK: whatever has come to stand at the path must not hang the open.
  auto fd = open_descriptor(file, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error() == ENOENT) return unexpected(save_refused(Kind::Changed, save.shown));
    return unexpected(open_error(save.shown, errno_text(fd.error())));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return unexpected(open_error(save.shown, errno_text(errno)));
    if (std::chrono::steady_clock::now() >= deadline) return unexpected(save_refused(Kind::Busy, save.shown));
    std::this_thread::sleep_for(kLockPoll);
  }
  SaveLock lock(std::move(fd).value(), reference);
  // The lock is on the file that was open; the path must still name it, as
  // it was read (a writer before us may have replaced or rewritten it).
  struct stat locked {};
  if (::fstat(lock.descriptor(), &locked) != 0) return unexpected(open_error(save.shown, errno_text(errno)));
  if (save_identity_of(locked) != reference || !still_the_save(file, lock)) {
    return unexpected(save_refused(Kind::Changed, save.shown));
  }
  return lock;
}

bool still_the_save(const std::filesystem::path& file, const SaveLock& lock) {
  const auto now = read_save_identity(file);
  return now && *now == lock.reference();
}

}  // namespace stationeers::detail
