#pragma once

// The folder of a save, held open for the whole of a write. Every name the
// write makes, checks, exchanges or removes is taken relative to this one
// descriptor, never by the path again: a link in the save's path that is
// re-pointed while the write runs (or the folder moved) cannot move where the
// write creates, exchanges or deletes. Such a change is seen by comparing the
// path with the descriptor, and the write then answers as for a save changed
// on disk, having touched nothing but its own files in the folder it holds.

#include <filesystem>
#include <optional>
#include <string>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

class SaveFolder {
 public:
  // Opens the folder that holds `file` (its path as the write knows it,
  // links resolved as the caller did): the errno on failure.
  static Result<SaveFolder, int> open(const std::filesystem::path& file);

  int fd() const { return fd_.get(); }
  // The save's own name in the folder.
  const std::string& save_name() const { return save_name_; }
  // `name` in the folder as texts show it: beside the save's path.
  std::filesystem::path path_of(const std::string& name) const { return folder_path_ / name; }
  const std::filesystem::path& path() const { return folder_path_; }

  // Whether the folder's path still leads to this folder.
  bool still_at_path() const;
  // The identity of the file `name` names in the folder, no link followed, or
  // nothing when it names none.
  std::optional<SaveIdentity> identity_of(const std::string& name) const;
  // unlinkat(2) of `name` in the folder; the errno, or 0.
  int remove(const std::string& name) const;
  // fsync(2) of the folder, which makes the renames made in it durable; the
  // errno, or 0. With `faults`, a test's failures of the flush (Sync) and of
  // the close that ends the write's use of the folder (Close).
  int flush() const;
  int flush_and_close(const IoFaults& faults);

 private:
  SaveFolder(Descriptor fd, std::filesystem::path folder_path, std::string save_name, dev_t device, ino_t inode,
             int unreadable)
      : fd_(std::move(fd)),
        folder_path_(std::move(folder_path)),
        save_name_(std::move(save_name)),
        device_(device),
        inode_(inode),
        unreadable_(unreadable) {}

  Descriptor fd_;
  std::filesystem::path folder_path_;
  std::string save_name_;
  dev_t device_;
  ino_t inode_;
  // Why the folder could not be opened for reading (then it is held by its
  // path alone, and its flush fails with this), or 0.
  int unreadable_;
};

}  // namespace stationeers::detail
