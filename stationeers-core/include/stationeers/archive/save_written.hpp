#pragma once

// What a save write is given and what it gives back: the entries' new
// contents, and what the write left behind.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stationeers/archive/save_identity.hpp"

namespace stationeers {

// One entry's new content. The name must already be an entry of the archive.
struct EntryReplacement {
  std::string name;
  std::string bytes;
};

// What a successful write left behind.
struct SaveWritten {
  std::filesystem::path backup_path;  // empty when nothing was written
  // Set when the new save is in place but its folder could not be flushed
  // afterwards, so the rename might not survive a crash of the machine. The
  // write itself succeeded: this is a warning for the log, not a failure.
  std::optional<std::string> folder_not_flushed;
  // Set when the call that put the new save in place reported a failure
  // although the new save is there: a warning, as above.
  std::optional<std::string> replace_reported;
  // What the new save is on disk: the identity to check at the next write.
  std::optional<SaveIdentity> identity;
  // Files that earlier writes of this save left when they were stopped at
  // their last instant, which may hold the game's own save and so were kept:
  // a warning naming each (swap_name_prefix).
  std::vector<std::string> leftovers;
};

}  // namespace stationeers
