#pragma once

// Writes new contents of some entries into a save without ever leaving it
// half-written: the save is copied to a time-stamped backup beside it, a
// complete new archive is built in a temporary file beside it, and only then
// is the temporary file renamed over the save.
//
// Writers meet: the game saves while we do, and two of our processes may. One
// write at a time holds an advisory lock on the save (flock(2) on the file
// itself, so that no lock file of ours lies in the game's folder), from its
// first check to its last flush, and a lock on the new archive from before it
// takes the save's place to the end, so that another writer tells our own
// writes from the game's. The save must still be the file that was loaded
// before the write starts, after the backup is copied, and when the new
// archive takes its place: that is an atomic exchange of the two names, after
// which the file that came out of the save's place is checked, and put back
// if it is not the loaded save (the game saved at that very instant).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/result.hpp"
#include "stationeers/save_write_hooks.hpp"  // SaveStep, SaveIoCall, SaveWriterHooks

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
// past the wait (Busy). A save found changed later on (while its backup is
// copied, when its entries fail to read, at the instant of the exchange) fails
// with Changed as well, and this write's backup is removed again; Busy instead
// when another of our writers is what changed it. When the new archive could
// not take the save's place, the answer says which of the two is there: the
// new one (a success, with the failure in replace_reported) or the old one
// (NotReplaced).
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

// For the handler of a termination signal (SIGTERM, SIGINT, SIGHUP): removes
// the temporary files of the writes under way and ends the process as the
// signal does by default. While a write is exchanging its archive with the
// save, and checking and settling what came out, the signal is held and
// taken once that is done, so that the save's place never keeps a file that
// is not a whole save. Async-signal-safe: allocates nothing, takes no lock.
void end_process_for_signal(int signal) noexcept;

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
