#include "archive/save_lock.hpp"

#include <fcntl.h>     // open flags
#include <sys/file.h>  // flock

#include <cerrno>
#include <optional>
#include <thread>

#include "archive/save_files.hpp"

namespace stationeers::detail {

namespace {

constexpr std::chrono::milliseconds kLockPoll{10};

// Whether somebody holds a lock on the file open at `fd`.
bool locked_by_another(Result<Descriptor, int> fd) {
  if (!fd) return false;
  if (::flock(fd->get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// The errno value comes as an argument, so it is read before the path is
// copied (an allocation may change errno).
SaveArchiveError open_failed(const std::filesystem::path& save, int error) {
  return SaveArchiveError::Open{save, errno_text(error)};
}

// The save's name opened in its folder (never through a link: the name
// itself is what the write exchanges), without blocking on whatever has come
// to stand there.
Result<Descriptor, int> open_in(const SaveFolder& folder, const std::string& name) {
  Descriptor fd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return unexpected(errno);
  return fd;
}

// What a save no longer there as it was is: of ours (Busy) or not (Changed).
SaveArchiveError changed_to(const SaveOnDisk& save, const std::optional<SaveIdentity>& now,
                            const SaveIdentity& reference, bool waited, auto&& locked_by_another_now) {
  if (!now || (now->device == reference.device && now->inode == reference.inode)) {
    return SaveArchiveError::Changed{save.shown};
  }
  if (waited || locked_by_another_now()) return SaveArchiveError::Busy{save.shown};
  return SaveArchiveError::Changed{save.shown};
}

}  // namespace

Result<SaveLock, SaveArchiveError> lock_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                             const struct stat& opened, std::chrono::milliseconds wait,
                                             const std::function<void()>& waiting) {
  const SaveIdentity read = save_identity_of(opened);
  const SaveIdentity reference = save.loaded.value_or(read);
  if (read != reference) return unexpected(changed_save(save, file, reference, false));
  if ((opened.st_mode & S_IWUSR) == 0) return unexpected(SaveArchiveError::ReadOnly{save.shown});

  auto folder = SaveFolder::open(file);
  if (!folder) {
    if (folder.error() == ENOENT || folder.error() == ENOTDIR) return unexpected(SaveArchiveError::Changed{save.shown});
    return unexpected(open_failed(save.shown, folder.error()));
  }
  auto fd = open_in(*folder, folder->save_name());
  if (!fd) {
    // Gone, or a link standing in its place: not the file that was read.
    if (fd.error() == ENOENT || fd.error() == ELOOP) return unexpected(SaveArchiveError::Changed{save.shown});
    return unexpected(open_failed(save.shown, fd.error()));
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
  // The lock is on the file that was open; the name must still name it, as
  // it was read (a writer before us may have replaced or rewritten it), and
  // the path must still lead to the folder that holds it.
  struct stat locked {};
  if (::fstat(fd->get(), &locked) != 0) return unexpected(open_failed(save.shown, errno));
  SaveLock lock(std::move(folder).value(), std::move(fd).value(), reference, waited);
  if (save_identity_of(locked) != reference || !still_the_save(lock)) {
    lock.unlock();  // our own lock must not pass for another writer's
    return unexpected(changed_save(save, lock));
  }
  return lock;
}

bool still_the_save(const SaveLock& lock) {
  const SaveFolder& folder = lock.folder();
  const auto now = folder.identity_of(folder.save_name());
  return now && *now == lock.reference() && folder.still_at_path();
}

bool changed_on_disk(const std::filesystem::path& file, int descriptor, const SaveIdentity& reference) {
  struct stat open {};
  if (descriptor >= 0 && (::fstat(descriptor, &open) != 0 || save_identity_of(open) != reference)) return true;
  const auto now = read_save_identity(file);
  return !now || *now != reference;
}

bool changed_on_disk(const SaveLock& lock, int descriptor) {
  struct stat open {};
  if (descriptor >= 0 && (::fstat(descriptor, &open) != 0 || save_identity_of(open) != lock.reference())) return true;
  return !still_the_save(lock);
}

SaveArchiveError changed_save(const SaveOnDisk& save, const std::filesystem::path& file,
                              const SaveIdentity& reference, bool waited) {
  return changed_to(save, read_save_identity(file), reference, waited,
                    [&] { return locked_by_another(open_descriptor(file, O_RDONLY | O_NONBLOCK)); });
}

SaveArchiveError changed_save(const SaveOnDisk& save, const SaveLock& lock) {
  const SaveFolder& folder = lock.folder();
  if (!folder.still_at_path()) return SaveArchiveError::Changed{save.shown};
  return changed_to(save, folder.identity_of(folder.save_name()), lock.reference(), lock.waited(),
                    [&] { return locked_by_another(open_in(folder, folder.save_name())); });
}

Descriptor lock_new_archive(const SaveFolder& folder, const std::string& name) {
  auto fd = open_in(folder, name);
  if (!fd) return Descriptor();
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return Descriptor();
  return std::move(fd).value();
}

}  // namespace stationeers::detail
