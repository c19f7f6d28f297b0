#include "archive/save_folder.hpp"

#include <fcntl.h>     // open flags, AT_SYMLINK_NOFOLLOW
#include <sys/stat.h>  // fstat, fstatat
#include <unistd.h>    // fsync, unlinkat

#include <cerrno>
#include <utility>

namespace stationeers::detail {

Result<SaveFolder, int> SaveFolder::open(const std::filesystem::path& file) {
  std::filesystem::path folder = parent_folder(file);
  auto fd = open_descriptor(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  int unreadable = 0;
  if (!fd && fd.error() == EACCES) {
    // A folder the user may write but not read: its names can still be made,
    // exchanged and removed through a descriptor of the path alone, though it
    // can neither be listed nor flushed.
    unreadable = fd.error();
    fd = open_descriptor(folder, O_PATH | O_DIRECTORY);
  }
  if (!fd) return unexpected(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return unexpected(errno);
  return SaveFolder(std::move(fd).value(), std::move(folder), file.filename().native(), info.st_dev, info.st_ino,
                    unreadable);
}

bool SaveFolder::still_at_path() const {
  struct stat now {};
  if (::stat(folder_path_.c_str(), &now) != 0) return false;
  return now.st_dev == device_ && now.st_ino == inode_;
}

std::optional<SaveIdentity> SaveFolder::identity_of(const std::string& name) const {
  struct stat info {};
  if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return save_identity_of(info);
}

int SaveFolder::remove(const std::string& name) const {
  return ::unlinkat(fd_.get(), name.c_str(), 0) == 0 ? 0 : errno;
}

int SaveFolder::flush() const {
  if (unreadable_ != 0) return unreadable_;
  return ::fsync(fd_.get()) == 0 ? 0 : errno;
}

int SaveFolder::flush_and_close(const IoFaults& faults) {
  if (unreadable_ != 0) {
    (void)fd_.close();
    return unreadable_;
  }
  return sync_folder_and_close(fd_, faults);
}

}  // namespace stationeers::detail
