#include "archive/save_lock.hpp"

#include <fcntl.h>     // open flags
#include <sys/file.h>  // flock

#include <cerrno>
#include <thread>

#include "archive/save_files.hpp"

namespace stationeers::detail {

namespace {

constexpr std::chrono::milliseconds kLockPoll{10};

// Whether somebody holds a lock on the file `file` names now.
bool locked_by_another(const std::filesystem::path& file) {
  auto fd = open_descriptor(file, O_RDONLY | O_NONBLOCK);
  if (!fd) return false;
  if (::flock(fd->get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// The errno value comes as an argument, so it is read before the path is
// copied (an allocation may change errno).
SaveArchiveError open_failed(const std::filesystem::path& save, int error) {
  return SaveArchiveError::Open{save, errno_text(error)};
}

}  // namespace

Result<SaveLock, SaveArchiveError> lock_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                             const struct stat& opened, std::chrono::milliseconds wait,
                                             const std::function<void()>& waiting) {
  const SaveIdentity read = save_identity_of(opened);
  const SaveIdentity reference = save.loaded.value_or(read);
  if (read != reference) return unexpected(changed_save(save, file, reference, false));
  if ((opened.st_mode & S_IWUSR) == 0) return unexpected(SaveArchiveError::ReadOnly{save.shown});

  // O_NONBLOCK: whatever has come to stand at the path must not hang the open.
  auto fd = open_descriptor(file, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error() == ENOENT) return unexpected(SaveArchiveError::Changed{save.shown});
    return unexpected(SaveArchiveError::Open{save.shown, errno_text(fd.error())});
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool waited = false;
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return unexpected(open_failed(save.shown, errno));
    if (!waited && waiting) waiting();
    waited = true;
    if (std::chrono::steady_clock::now() >= deadline) return unexpected(SaveArchiveError::Busy{save.shown});
    std::this_thread::sleep_for(kLockPoll);
  }
  // The lock is on the file that was open; the path must still name it, as
  // it was read (a writer before us may have replaced or rewritten it).
  struct stat locked {};
  if (::fstat(fd->get(), &locked) != 0) return unexpected(open_failed(save.shown, errno));
  const auto now = read_save_identity(file);
  if (save_identity_of(locked) != reference || !now || *now != reference) {
    (void)fd->close();  // our own lock must not pass for another writer's
    return unexpected(changed_save(save, file, reference, waited));
  }
  return SaveLock(std::move(fd).value(), reference, waited);
}

bool still_the_save(const std::filesystem::path& file, const SaveLock& lock) {
  const auto now = read_save_identity(file);
  return now && *now == lock.reference();
}

bool changed_on_disk(const std::filesystem::path& file, int descriptor, const SaveIdentity& reference) {
  struct stat open {};
  if (descriptor >= 0 && (::fstat(descriptor, &open) != 0 || save_identity_of(open) != reference)) return true;
  const auto now = read_save_identity(file);
  return !now || *now != reference;
}

SaveArchiveError changed_save(const SaveOnDisk& save, const std::filesystem::path& file,
                              const SaveIdentity& reference, bool waited) {
  const auto now = read_save_identity(file);
  if (!now || (now->device == reference.device && now->inode == reference.inode)) {
    return SaveArchiveError::Changed{save.shown};
  }
  if (waited || locked_by_another(file)) return SaveArchiveError::Busy{save.shown};
  return SaveArchiveError::Changed{save.shown};
}

Descriptor lock_new_archive(const std::filesystem::path& path) {
  auto fd = open_descriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return Descriptor();
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return Descriptor();
  return std::move(fd).value();
}

}  // namespace stationeers::detail
