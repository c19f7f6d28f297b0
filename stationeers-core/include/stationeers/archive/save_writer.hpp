#pragma once

// Writes new contents of some entries into a save without ever leaving it
// half-written: the save is copied to a time-stamped backup beside it, a
// complete new archive is built in a temporary file beside it, and only then
// is the temporary file renamed over the save.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

// One entry's new content. The name must already be an entry of the archive.
struct EntryReplacement {
  std::string name;
  std::string bytes;
};

// The points that one write passes, in order. Tests stop the write at each of
// them to show that the save is always wholly old or wholly new.
enum class SaveStep {
  BackupCreated,           // the backup file exists, nothing copied into it yet
  BackupWritten,           // the backup is complete, flushed to disk and closed
  TemporaryCreated,        // the temporary file exists and is empty
  TemporaryPartlyWritten,  // part of the new archive is in the temporary file
  TemporaryWritten,        // the new archive is complete, flushed to disk and closed
  Renamed,                 // the temporary file has replaced the save
  FolderSynced,            // the rename is flushed to disk
};

struct SaveWriterHooks {
  // The clock for the backup's time stamp; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // Called at each step. An error returned is taken as the failure of the
  // operation that follows the step (the copy after BackupCreated, opening the
  // save after BackupWritten, writing after TemporaryCreated and
  // TemporaryPartlyWritten, the rename after TemporaryWritten, flushing the
  // folder after Renamed); FolderSynced ends the write whatever it returns.
  std::function<std::error_code(SaveStep)> at_step;
};

// What a successful write left behind.
struct SaveWritten {
  std::filesystem::path backup_path;  // empty when nothing was written
  // Set when the new save is in place but its folder could not be flushed
  // afterwards, so the rename might not survive a crash of the machine. The
  // write itself succeeded: this is a warning for the log, not a failure.
  std::optional<std::string> folder_not_flushed;
};

// Writes `replacements` into the save at `save_path`. Entries that are not
// replaced keep their names and contents, in their old order, followed by the
// replacements in list order; every entry is compressed afresh (Deflate level
// 6, time 1980-01-01 00:00:00). Gives the backup's path (empty, and nothing
// touched, when `replacements` is empty). Every failure is a SaveArchiveError;
// once the new save has replaced the old one the write is a success.
Result<SaveWritten, SaveArchiveError> write_save(const std::filesystem::path& save_path,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks = {});
// The same for a save already open, whose entries the caller has read: the
// backup and the kept entries come from that same open file. The archive is
// closed before the new one is written.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks = {});

// "YYYYMMDDTHHMMZ" of `time` in UTC; a time before 1970 counts as 1970-01-01 00:00.
std::string backup_time_stamp(std::chrono::system_clock::time_point time);

// "<file name>.bak-<stamp>" beside the save; "save" stands for a file name that
// is missing or not valid UTF-8. When a backup of that name already exists, the
// writer adds "-2", "-3", ... to keep the earlier one.
std::filesystem::path backup_save_path(const std::filesystem::path& save_path, std::string_view stamp);

// The save path with its extension replaced by "save.tmp" (World.save gives World.save.tmp).
std::filesystem::path temporary_save_path(const std::filesystem::path& save_path);

}  // namespace stationeers
