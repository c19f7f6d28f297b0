#pragma once

// The files a save write makes beside the save: the backup, copied into a
// temporary file of ours and only then given its name, and the temporary
// archive, both created exclusively under names of their own and removed
// again when the write fails. Also the step hook and the forms of the
// writer's errors, shared by the pieces of the write.

#include <sys/stat.h>   // struct stat
#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_files.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/save_write_hooks.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The hook of SaveWriterHooks, or no failure without one.
class StepHook {
 public:
  explicit StepHook(const SaveWriterHooks& hooks) : hooks_(hooks) {}
  std::error_code operator()(SaveStep step) const { return hooks_.at_step ? hooks_.at_step(step) : std::error_code{}; }
  // The failures a test puts in place of the system's, for the calls of the write.
  IoFaults faults() const { return IoFaults(hooks_.io_fault); }

 private:
  const SaveWriterHooks& hooks_;
};

// The longest file name the folder takes (kDefaultNameMax when it cannot tell).
std::size_t name_max_of(const std::filesystem::path& folder);

// A fresh temporary name beside `file`: temporary_name_prefix and a random tag.
std::filesystem::path new_temporary_path(const std::filesystem::path& file, std::size_t name_max);

// Creates the file at `path` exclusively (never through a link, never over a
// file that is there), locks it for as long as the descriptor is open, and
// gives it the owner and group of `like` where the process may (root): 0 or
// the errno of the step that failed. The file is there when `created` is set.
int create_temporary(const std::filesystem::path& path, const struct stat& like, Descriptor& file, bool& created);

// Removes the temporary files of earlier writes of `file` that were killed:
// regular files named by temporary_name_prefix and a tag, whose lock nobody
// holds. Called under the save's lock, so that no live write of this save is
// between creating such a file and locking it. Anything else is left alone.
void remove_stale_temporaries(const std::filesystem::path& file, std::size_t name_max);

// An exact copy of the open save `source` (copied from its first byte, the
// owner and group of `opened`, no more readable than its mode), flushed to
// disk in a temporary file and then given the backup name of `stamp` without
// replacing anything ("-2", "-3", ... when the name is taken), its folder
// flushed: a backup name only ever names a whole copy. A copy that fails or
// throws half way is removed. Failures name the backup path. A save that
// changed while it was copied (the game rewrote it in place) makes no backup
// either: the copy is removed and the answer is Changed, naming `shown`.
Result<std::filesystem::path, SaveArchiveError> make_backup(int source, const struct stat& opened,
                                                            const std::filesystem::path& file,
                                                            const std::filesystem::path& shown, std::string_view stamp,
                                                            std::size_t name_max, const StepHook& step);

// Removes a file of ours that is not complete when the write ends, by a
// failure or by an exception (memory that ran out): the temporary archive or
// the backup's temporary copy, once created. The path is not copied, so that
// nothing can fail between creating the file and guarding it; it must outlive
// the guard. While the file is ours its name is also on the list that
// remove_unfinished_temporaries() empties, for a process that ends without
// unwinding.
class TemporaryGuard {
 public:
  TemporaryGuard(const std::filesystem::path& path, bool ours);
  ~TemporaryGuard();
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  void own();
  void keep();
  // Still ours, but off the fatal path's list: from here on the name may
  // hold a file that is not ours (the exchange with the save).
  void unlist();

 private:
  const std::filesystem::path& path_;
  bool ours_;
  int listed_ = -1;  // its place on the list, -1 when it is not there
};

// While it lives, a write is exchanging its archive with the save and
// settling what came out: a termination signal is held until it goes, and
// taken then (end_process_for_signal).
class ReplaceWindow {
 public:
  ReplaceWindow();
  ~ReplaceWindow();
  ReplaceWindow(const ReplaceWindow&) = delete;
  ReplaceWindow& operator=(const ReplaceWindow&) = delete;
};

}  // namespace stationeers::detail
