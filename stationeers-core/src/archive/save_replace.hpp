#pragma once

// The last step of a save write: the new archive takes the save's place, but
// only the place of the file that was loaded. The game may save at that very
// instant, by a rename over the save, by rewriting it in place or by deleting
// it; its save is never lost to ours. Where the file system can, the two
// names are exchanged atomically and the file that came out of the save's
// place is checked against the locked, loaded file: anything else is put
// back at once. Just before the exchange the archive takes a swap name
// (swap_name_prefix), so that what comes out never lies under a temporary's
// name, which a later write would remove unlooked. Where the file system
// cannot exchange, the save is checked just before a plain rename, which
// leaves the few microseconds between the two open.

#include <filesystem>
#include <optional>
#include <string>

#include "archive/save_files.hpp"
#include "archive/save_lock.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

struct Replaced {
  // The call that put the new archive in place reported this failure, though
  // the new archive is there: the write succeeded, with this for a warning.
  std::optional<std::string> reported;
};

// Puts the temporary archive of `guard` (whose identity is `made`) in the
// place of the save in the locked folder, which must still be the file `lock`
// holds, at the save's path. Whatever fails, the answer says what is on disk:
// the new archive in place (Replaced), the old save still there (NotReplaced),
// or the save changed by somebody else, which keeps its file at the save's
// name (changed_save). Termination signals wait for the exchange and what
// follows it; names use `name_max`.
Result<Replaced, SaveArchiveError> replace_save(const SaveOnDisk& save, const SaveIdentity& made,
                                                TemporaryGuard& guard, const SaveLock& lock, std::size_t name_max,
                                                const IoFaults& faults);

}  // namespace stationeers::detail
