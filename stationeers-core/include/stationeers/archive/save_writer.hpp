#pragma once

// Writes new contents of some entries into a save without ever leaving it
// half-written: the save is copied to a time-stamped backup beside it, a
// complete new archive is built in a temporary file beside it, and only then
// is the temporary file renamed over the save.
//
// Writers meet: the game saves while we do, and two of our processes may. One
// write at a time holds an advisory lock on the save (flock(2) on the file
// itself, so that no lock file of ours lies in the game's folder), from its
// first check to its last flush; the save must still be the file that was
// loaded, both before the write starts and just before its rename.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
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
  BackupCreated,           // the backup's temporary file exists, nothing copied into it yet
  BackupWritten,           // the backup is complete, flushed and under its name
  TemporaryCreated,        // the temporary file exists and is empty
  TemporaryPartlyWritten,  // part of the new archive is in the temporary file
  TemporaryWritten,        // the new archive is complete, flushed to disk and closed
  Renamed,                 // the temporary file has replaced the save
  FolderSynced,            // the rename is flushed to disk
};

// The system calls of a write on the files it makes (the backup, the
// temporary archive, the save's folder) that a test can make fail.
enum class SaveIoCall {
  Write,   // one write(2) of file data
  Sync,    // fsync(2) of the backup, the temporary archive or the folder
  Close,   // close(2) of one of them (the descriptor is closed all the same)
  Rename,  // the rename of the temporary archive over the save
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
  // Asked before each of those calls; an errno returned fails the call with
  // it as the system would (a write or sync is then not made, a close still
  // closes), 0 lets it run. Nothing is asked when empty.
  std::function<int(SaveIoCall)> io_fault;
  // How long a write waits for another writer's lock on the save before it
  // gives up; kSaveLockWait when empty.
  std::optional<std::chrono::milliseconds> lock_wait;
};

inline constexpr std::chrono::milliseconds kSaveLockWait{2000};

// What a successful write left behind.
struct SaveWritten {
  std::filesystem::path backup_path;  // empty when nothing was written
  // Set when the new save is in place but its folder could not be flushed
  // afterwards, so the rename might not survive a crash of the machine. The
  // write itself succeeded: this is a warning for the log, not a failure.
  std::optional<std::string> folder_not_flushed;
  // What the new save is on disk: the identity to check at the next write.
  std::optional<SaveIdentity> identity;
};

// Writes `replacements` into the save. Entries that are not replaced keep
// their names and contents, in their old order, followed by the replacements
// in list order; every entry is compressed afresh (Deflate level 6, time
// 1980-01-01 00:00:00). Gives the backup's path (empty, and nothing touched,
// when `replacements` is empty). Every failure is a SaveArchiveError; once the
// new save has replaced the old one the write is a success.
//
// Refused with nothing written: a save that is not the loaded file (Changed),
// one its owner may not write (ReadOnly), one whose lock another writer holds
// past the wait (Busy). A save found changed just before the rename fails
// with Changed as well, and this write's backup is removed again.
Result<SaveWritten, SaveArchiveError> write_save(const SaveOnDisk& save, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks = {});
// The same for a save already open, whose entries the caller has read: the
// backup and the kept entries come from that same open file, which must be the
// file the save names until the rename. The archive is closed before the new
// one is written.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks = {});
// The save that the archive was opened from, never loaded.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks = {});

// For a process that ends at once, with no destructor run (the fatal path):
// removes the temporary files of the writes under way, which their writers
// would have removed. Allocates nothing and throws nothing; any thread may
// call it, at any point of a write.
void remove_unfinished_temporaries() noexcept;

// "YYYYMMDDTHHMMZ" of `time` in UTC; a time before 1970 counts as 1970-01-01 00:00.
std::string backup_time_stamp(std::chrono::system_clock::time_point time);

// The longest file name that a folder takes when the system cannot tell.
inline constexpr std::size_t kDefaultNameMax = 255;

// "<file name>.bak-<stamp>" beside the save, "<file name>.bak-<stamp>-<n>" for
// attempt n > 1 (the writer's next name when a backup of that name already
// exists); "save" stands for a file name that is missing or not valid UTF-8.
// A name longer than `name_max` bytes loses the end of the file name (on a
// character boundary) and keeps the stamp and the number.
std::filesystem::path backup_save_path(const std::filesystem::path& save_path, std::string_view stamp,
                                       int attempt = 1, std::size_t name_max = kDefaultNameMax);

// "<file name>.tmp-" beside the save, shortened like backup_save_path so that
// a temporary name (this and kTemporaryTagLength lower-case hexadecimal
// digits) fits in `name_max` bytes. Every temporary file of a write, the
// archive's and the backup's, is named so, created exclusively and locked
// while it is written: one left by a killed write is told by its name and by
// nobody holding its lock.
std::string temporary_name_prefix(const std::filesystem::path& save_path, std::size_t name_max = kDefaultNameMax);
inline constexpr std::size_t kTemporaryTagLength = 12;

}  // namespace stationeers
