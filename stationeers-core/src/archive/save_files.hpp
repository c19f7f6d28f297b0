#pragma once

// The files a save write makes beside the save, all in the folder it holds
// open: the backup, copied into a temporary file of ours and only then given
// its name, and the temporary archive, both created exclusively under names of
// their own and removed again when the write fails. Also the step hook shared
// by the pieces of the write.

#include <sys/stat.h>   // struct stat
#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/save_folder.hpp"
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

// The longest file name `folder` takes (kDefaultNameMax when it cannot tell).
std::size_t name_max_of(const SaveFolder& folder);

// A fresh name of the kind `prefix` names (temporary_name_prefix,
// swap_name_prefix): the prefix and a random tag.
std::string new_tagged_name(const std::string& prefix);

// Gives the file `from` the name `to` in `folder` unless that name is taken
// (EEXIST): an atomic rename that never replaces, or, where the file system
// has no such rename, a hard link and the removal of the old name.
int place_without_replacing(const SaveFolder& folder, const std::string& from, const std::string& to);

// Clears what earlier writes of the save in `folder` left when they were
// killed: temporary files whose lock nobody holds are removed, and swap files
// (which may hold the game's save) only when their bytes are kept elsewhere,
// byte for byte, by the save or one of its backups. Called under the save's
// lock, so that no live write of this save is between creating such a file
// and locking it. Gives a warning for each swap file kept; anything else is
// left alone.
std::vector<std::string> clear_leftovers(const SaveFolder& folder, const std::filesystem::path& shown,
                                         std::size_t name_max);

// A file of ours in the save's folder that is not complete when the write
// ends, by a failure or by an exception (memory that ran out): the temporary
// archive or the backup's temporary copy. Its name is chosen when the guard is
// made and put on the list that remove_unfinished_temporaries() empties before
// the file can exist; the file is then created exclusively, so a process that
// ends at any instant of the write, on any thread, leaves none of them.
class TemporaryGuard {
 public:
  TemporaryGuard(const SaveFolder& folder, std::size_t name_max);
  ~TemporaryGuard();
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  const std::string& name() const { return name_; }
  // As texts show it.
  const std::filesystem::path& path() const { return path_; }

  // Creates the file exclusively (never through a link, never over a file
  // that is there: a name taken is given up for another), locks it for as
  // long as `file` is open, and gives it the owner and group of `like` where
  // the process may (root): 0 or the errno of the step that failed. A create
  // that reports an error after making the file removes it.
  int create(const struct stat& like, Descriptor& file, const IoFaults& faults);
  // Its name holds a whole file of ours that is to stay: no longer removed.
  void keep();
  // Still ours, but off the list: from here on a name of it may hold a file
  // that is not ours (the exchange with the save). Waits for a removal of it
  // that another thread has begun.
  void unlist();
  // Ours still, under the name `name` now (unlisted).
  void renamed(std::string name);

 private:
  const SaveFolder& folder_;
  std::string prefix_;
  std::string name_;
  std::filesystem::path path_;
  bool ours_ = false;
  int listed_ = -1;  // its place on the list, -1 when it is not there
};

// An exact copy of the open save `source` (copied from its first byte, the
// owner and group of `opened`, no more readable than its mode), flushed to
// disk in a temporary file and then given the backup name of `stamp` in
// `folder` without replacing anything ("-2", "-3", ... when the name is
// taken), the folder flushed: a backup name only ever names a whole copy. A
// copy that fails or throws half way is removed. Failures name the backup
// path beside `file`. A save that changed while it was copied (the game
// rewrote it in place) makes no backup either: the copy is removed and the
// answer is Changed, naming `shown`. Gives the backup's path beside `file`.
Result<std::filesystem::path, SaveArchiveError> make_backup(int source, const struct stat& opened,
                                                            const SaveFolder& folder,
                                                            const std::filesystem::path& file,
                                                            const std::filesystem::path& shown,
                                                            std::string_view stamp, std::size_t name_max,
                                                            const StepHook& step);

// While it lives, a write is exchanging its archive with the save and
// settling what came out: a termination signal is held until it goes, and
// taken then (end_process_for_signal).
class ReplaceWindow {
 public:
  ReplaceWindow();
  ~ReplaceWindow();
  ReplaceWindow(const ReplaceWindow&) = delete;
  ReplaceWindow& operator=(const ReplaceWindow&) = delete;
  // Waits for a handler that began to end the process before the window
  // opened (it removes temporaries, then ends the process): false when the
  // process is still ending after a while, and nothing may be exchanged.
  bool clear_of_endings() const;
};

// For tests: called by a thread that ends the process after it has taken a
// listed file for removal and before it removes it, standing in for a thread
// descheduled at that instant. Must be async-signal-safe; none by default.
void set_removal_pause_for_tests(void (*pause)() noexcept) noexcept;

}  // namespace stationeers::detail
