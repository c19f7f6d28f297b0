#pragma once

// One writer at a time per save, and the checks that the save on disk is still
// the file that was loaded. The lock is flock(2) on the save itself: it needs
// no file of ours beside the game's save, and it goes with the process that
// holds it, so a killed write never leaves the save locked. Since a write
// replaces the save by a rename, the lock is on one file (inode) only: the
// checks after taking it make sure that the path still names that file. A
// write also locks its new archive before that takes the save's place, and
// holds it to its end: a save that changed under a writer and is locked by
// somebody else was changed by another writer of ours, not by the game.

#include <sys/stat.h>  // struct stat

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/save_folder.hpp"
#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// Held for the whole write; released when it goes. It holds the save's folder
// too, opened once when the save was locked: every later step of the write
// names files relative to it.
class SaveLock {
 public:
  SaveLock(SaveFolder folder, Descriptor fd, SaveIdentity reference, bool waited)
      : folder_(std::move(folder)), fd_(std::move(fd)), reference_(reference), waited_(waited) {}
  // What the save must still be: the loaded file, or the one the write read.
  const SaveIdentity& reference() const { return reference_; }
  int descriptor() const { return fd_.get(); }
  // Whether another writer held the save when this one came to lock it.
  bool waited() const { return waited_; }
  const SaveFolder& folder() const { return folder_; }
  SaveFolder& folder() { return folder_; }
  // Lets the save go before the write ends.
  void unlock() { (void)fd_.close(); }

 private:
  SaveFolder folder_;
  Descriptor fd_;
  SaveIdentity reference_;
  bool waited_;
};

// Checks the file the write read (`opened`, of the save's real `file`)
// against the loaded identity (Changed) and its owner's write bit (ReadOnly),
// opens the save's folder, locks the save in it, waiting at most `wait` for
// another writer (Busy), and checks that `file` still names the file that was
// read (Changed). Texts name `save.shown`. `waiting` is called once when the
// wait starts.
Result<SaveLock, SaveArchiveError> lock_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                             const struct stat& opened, std::chrono::milliseconds wait,
                                             const std::function<void()>& waiting = {});

// Whether the save's name in the locked folder still names the reference
// file, unchanged, and the save's path still leads to that folder.
bool still_the_save(const SaveLock& lock);

// Whether the file open at `descriptor` or the file `file` names is no longer
// `reference`: changed, replaced or gone.
bool changed_on_disk(const std::filesystem::path& file, int descriptor, const SaveIdentity& reference);
// The same for the save of a write that holds its lock, in its folder.
bool changed_on_disk(const SaveLock& lock, int descriptor);

// The answer to a save that is no longer `reference`: Busy when another writer
// of ours changed it (it holds the lock of the file there now, or held the
// save's while this write `waited` for it), else Changed. A save gone, or
// rewritten in place, is never a write of ours.
SaveArchiveError changed_save(const SaveOnDisk& save, const std::filesystem::path& file,
                              const SaveIdentity& reference, bool waited);
// The same for the save of a write that holds its lock: a folder no longer at
// the save's path is Changed.
SaveArchiveError changed_save(const SaveOnDisk& save, const SaveLock& lock);

// Locks the new archive `name` in the folder, a file of ours nobody else has
// locked: the descriptor holds the lock until it is closed, or is invalid when
// the lock could not be had (which only loses the tell above).
Descriptor lock_new_archive(const SaveFolder& folder, const std::string& name);

}  // namespace stationeers::detail
