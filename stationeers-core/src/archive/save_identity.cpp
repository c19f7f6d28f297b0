#include "stationeers/archive/save_identity.hpp"

#include <sys/stat.h>

#include <climits>  // PATH_MAX
#include <cstdlib>  // realpath
#include <memory>

#include "archive/zip_archive.hpp"
#include "stationeers/archive/save_archive.hpp"

namespace stationeers {

SaveIdentity save_identity_of(const struct stat& info) {
  return SaveIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<SaveIdentity> read_save_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return save_identity_of(info);
}

std::filesystem::path resolve_save_link(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return path;
  return std::filesystem::path(real.get());
}

SaveOnDisk loaded_save(SaveArchive& archive) {
  const struct stat& opened = archive.zip().info();
  const SaveIdentity identity = save_identity_of(opened);
  std::filesystem::path file = resolve_save_link(archive.path());
  // The link was changed between the open and now: the given path is kept,
  // and the write's own checks then tell that it is no longer the loaded file.
  const auto now = read_save_identity(file);
  if (!now || now->device != identity.device || now->inode != identity.inode) file = archive.path();
  return SaveOnDisk(archive.path(), std::move(file), identity);
}

}  // namespace stationeers
