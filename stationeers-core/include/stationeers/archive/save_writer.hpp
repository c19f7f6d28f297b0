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
// if it is not the loaded save (the game saved at that very instant). Every
// step after the lock names its files relative to the save's folder, opened
// once: a link in the save's path re-pointed while the write runs is a save
// changed on disk, never a reason to create or delete elsewhere.

#include <span>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_files.hpp"  // the names of backups and temporaries, and their clean-up
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/archive/save_written.hpp"
#include "stationeers/result.hpp"
#include "stationeers/save_write_hooks.hpp"  // SaveStep, SaveIoCall, SaveWriterHooks

namespace stationeers {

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
// (NotReplaced). A success also names, in leftovers, the files that earlier
// writes stopped at their last instant left and this one kept.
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

}  // namespace stationeers
