#pragma once

// The files a save write makes beside the save: the backup, created
// exclusively and flushed, and the temporary archive, created safely and
// removed again when the write fails. Also the step hook and the forms of the
// writer's errors, shared by the pieces of the write.

#include <sys/types.h>  // mode_t

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The hook of SaveWriterHooks, or no failure without one.
class StepHook {
 public:
  explicit StepHook(const SaveWriterHooks& hooks) : hooks_(hooks) {}
  std::error_code operator()(SaveStep step) const { return hooks_.at_step ? hooks_.at_step(step) : std::error_code{}; }

 private:
  const SaveWriterHooks& hooks_;
};

SaveArchiveError open_error(const std::filesystem::path& path, std::string message);
SaveArchiveError not_zip(const std::filesystem::path& path, std::string message);
SaveArchiveError read_error(const std::filesystem::path& path, std::string entry, std::string message);
SaveArchiveError entry_missing(const std::filesystem::path& path, std::string entry);
SaveArchiveError write_error(const std::filesystem::path& path, std::string message);

// An exact copy of the open save `source` (copied from its first byte) at the
// backup path of `stamp`, created exclusively so that no earlier backup is ever
// overwritten ("-2", "-3", ... when the name is taken), no more readable than
// `mode`, and flushed to disk. A copy that fails half way is removed. Failures
// name the backup path.
Result<std::filesystem::path, SaveArchiveError> make_backup(int source, mode_t mode,
                                                            const std::filesystem::path& save_path,
                                                            std::string_view stamp, const StepHook& step);

// The temporary file, created exclusively when it is not there; one left by an
// earlier failed write is reused (truncated), but never through a symbolic link
// and never when it is not a regular file. `ours` tells whether this call
// created it.
Result<Descriptor, SaveArchiveError> create_temporary(const std::filesystem::path& path, bool& ours);

// Removes the temporary file on failure, but only when this write created it.
class TemporaryGuard {
 public:
  TemporaryGuard(std::filesystem::path path, bool ours) : path_(std::move(path)), ours_(ours) {}
  ~TemporaryGuard();
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  void keep() { ours_ = false; }

 private:
  std::filesystem::path path_;
  bool ours_;
};

}  // namespace stationeers::detail
