#pragma once

// The last step of a save write: the new archive takes the save's place, but
// only the place of the file that was loaded. The game may save at that very
// instant, by a rename over the save, by rewriting it in place or by deleting
// it; its save is never lost to ours. Where the file system can, the two
// names are exchanged atomically and the file that came out of the save's
// place is checked against the locked, loaded file: anything else is put
// back at once. Where it cannot, the save is checked just before a plain
// rename, which leaves the few microseconds between the two open.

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

// Puts the temporary archive `temp` (whose identity is `made`, guarded by
// `guard`) in the place of `file`, which must still be the file `lock` holds.
// Whatever fails, the answer says what is on disk: the new archive in place
// (Replaced), the old save still there (NotReplaced), or the save changed by
// somebody else, which keeps its file at the save's name (changed_save).
// Termination signals wait for the exchange and what follows it.
Result<Replaced, SaveArchiveError> replace_save(const SaveOnDisk& save, const std::filesystem::path& file,
                                                const std::filesystem::path& temp, const SaveIdentity& made,
                                                TemporaryGuard& guard, const SaveLock& lock, const IoFaults& faults);

}  // namespace stationeers::detail
