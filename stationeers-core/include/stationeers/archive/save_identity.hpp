#pragma once

// What a save file was when it was read: the file (device and inode), its size
// and its modification time. A write compares it with the file on disk before
// it starts and again just before its rename, so that a save the game wrote
// in the meantime is never overwritten without a word.

#include <sys/stat.h>  // struct stat

#include <concepts>  // constructible_from
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace stationeers {

class SaveArchive;

struct SaveIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since 1970

  bool operator==(const SaveIdentity&) const = default;
};

SaveIdentity save_identity_of(const struct stat& info);
// The identity of the file that `path` names now (links followed), or nothing
// when it cannot be told (the path names nothing).
std::optional<SaveIdentity> read_save_identity(const std::filesystem::path& path);

// The save that a write goes to.
struct SaveOnDisk {
  // The path as the user gave it: what texts and answers show.
  std::filesystem::path shown;
  // The regular file it names, a link resolved: where the backup and the
  // temporary archive go and what the rename replaces.
  std::filesystem::path file;
  // What the file was when the save was loaded; nothing for a save that was
  // never loaded, whose write then only guards the file it reads itself.
  std::optional<SaveIdentity> loaded;

  // A plain path (or text that makes one) is a save never loaded, named as it is.
  template <class Path>
    requires std::constructible_from<std::filesystem::path, Path>
  SaveOnDisk(Path&& path) : shown(std::forward<Path>(path)), file(shown) {}  // NOLINT(google-explicit-constructor)
  SaveOnDisk(std::filesystem::path shown_path, std::filesystem::path real_file, std::optional<SaveIdentity> identity)
      : shown(std::move(shown_path)), file(std::move(real_file)), loaded(identity) {}
};

// The save as `archive` opened it: the identity from the open descriptor, and
// the path resolved once when it is a link (kept as given when the link no
// longer leads to the opened file).
SaveOnDisk loaded_save(SaveArchive& archive);

// `path` itself when it is no link; else the file that the link leads to.
std::filesystem::path resolve_save_link(const std::filesystem::path& path);

}  // namespace stationeers
