#pragma once

// One writer at a time per save, and the checks that the save on disk is still
// the file that was loaded. The lock is flock(2) on the save itself: it needs
// no file of ours beside the game's save, and it goes with the process that
// holds it, so a killed write never leaves the save locked. Since a write
// replaces the save by a rename, the lock is on one file (inode) only: the
// checks after taking it make sure that the path still names that file.

#include <sys/stat.h>  // struct stat

#include <chrono>
#include <filesystem>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// Held for the whole write; released when it goes.
class SaveLock {
 public:
  explicit SaveLock(Descriptor fd, SaveIdentity reference) : fd_(std::move(fd)), reference_(reference) {}
  // What the save must still be: the loaded file, or the one the write read.
  const SaveIdentity& reference() const { return reference_; }
  int descriptor() const { return fd_.get(); }

 private:
  Descriptor fd_;
  SaveIdentity reference_;
};

// Checks the file the write read (`opened`, of the save's real `file`)
// against the loaded identity (Changed) and its owner's write bit (ReadOnly),
// then locks the save, waiting at most `wait` for another writer (Busy), and
// checks that `file` still names the file that was read (Changed). Texts name
// `save.shown`.
Result<SaveLock, SaveArchiveError> lock_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                             const struct stat& opened, std::chrono::milliseconds wait);

// Whether `file` still names the reference file, unchanged.
bool still_the_save(const std::filesystem::path& file, const SaveLock& lock);

}  // namespace stationeers::detail
