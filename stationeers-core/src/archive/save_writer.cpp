#include "stationeers/archive/save_writer.hpp"

#include "archive/save_files.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"

#include <cstdio>  // rename

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "stationeers/paths.hpp"

namespace stationeers {

namespace {

namespace fs = std::filesystem;
using detail::StepHook;

// Every entry of the archive is held in memory, decompressed, until the new
// archive is written; a save whose entries add up to more than this is refused
// instead of exhausting memory.
constexpr std::uint64_t kMaxKeptBytes = detail::max_entry_bytes;

std::string stamp_of(const SaveWriterHooks& hooks) {
  return backup_time_stamp(hooks.now ? hooks.now() : std::chrono::system_clock::now());
}

// The write, from the open save `old` (its directory read already or not) to
// the renamed temporary file. Each failure ends it at once.
Result<SaveWritten, SaveArchiveError> write_sequence(const fs::path& save_path, detail::ZipArchive& old,
                                                     std::string_view stamp,
                                                     std::span<const EntryReplacement> replacements,
                                                     const StepHook& step) {
  // Step 3: the backup, copied from the file that is read below.
  const mode_t mode = old.info().st_mode & 07777;
  auto backup = detail::make_backup(old.descriptor(), mode, save_path, stamp, step);
  if (!backup) return unexpected(std::move(backup).error());
  if (const std::error_code injected = step(SaveStep::BackupWritten)) {
    return unexpected(detail::open_error(save_path, injected.message()));
  }

  // Steps 5 to 8: the directory, the replaced names, every entry that is kept.
  if (auto directory = old.read_directory(); !directory) {
    return unexpected(detail::not_zip(save_path, std::move(directory).error().message));
  }
  std::set<std::string, std::less<>> replaced;
  for (const EntryReplacement& replacement : replacements) {
    if (!old.contains(replacement.name)) return unexpected(detail::entry_missing(save_path, replacement.name));
    replaced.insert(replacement.name);
  }
  auto kept = old.read_all_except(replaced, kMaxKeptBytes);
  if (!kept) {
    return unexpected(detail::read_error(save_path, std::move(kept.error().entry), std::move(kept.error().message)));
  }
  // Closed before the temporary file exists, so the rename meets no open
  // handle of ours on the save.
  old.close();

  // Steps 9 to 11: the new archive in the temporary file.
  const fs::path temp_path = temporary_save_path(save_path);
  bool ours = false;
  auto file = detail::create_temporary(temp_path, ours);
  if (!file) return unexpected(std::move(file).error());
  detail::TemporaryGuard guard(temp_path, ours);

  std::vector<detail::OutEntry> entries;
  entries.reserve(kept->size() + replacements.size());
  for (const auto& entry : *kept) entries.push_back({entry.name, entry.bytes});
  for (const EntryReplacement& replacement : replacements) entries.push_back({replacement.name, replacement.bytes});
  if (auto written = detail::write_new_archive(*file, temp_path, entries, mode, step); !written) {
    return unexpected(std::move(written).error());
  }

  // Step 12: the rename that makes it the save.
  if (const std::error_code injected = step(SaveStep::TemporaryWritten)) {
    return unexpected(detail::open_error(save_path, injected.message()));
  }
  if (::rename(temp_path.c_str(), save_path.c_str()) != 0) {
    return unexpected(detail::open_error(save_path, detail::errno_text(errno)));
  }
  guard.keep();  // it is the save now

  // From here on the save is the new one: a failure to make the rename durable
  // is told to the caller, but the write has succeeded and says so.
  SaveWritten written{std::move(backup).value(), std::nullopt};
  int flush_error = 0;
  if (const std::error_code injected = step(SaveStep::Renamed)) {
    flush_error = injected.value();
  } else {
    flush_error = detail::sync_parent_folder(save_path);
  }
  if (flush_error != 0) {
    written.folder_not_flushed = "the save " + display_path(save_path) + " was written, but its folder " +
                                 display_path(detail::parent_folder(save_path)) +
                                 " could not be flushed to disk: " + detail::errno_text(flush_error);
  }
  (void)step(SaveStep::FolderSynced);
  return written;
}

}  // namespace

Result<SaveWritten, SaveArchiveError> write_save(const std::filesystem::path& save_path,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  const std::string stamp = stamp_of(hooks);
  // The save cannot be copied when it cannot be opened: that is the backup's failure.
  auto old = detail::ZipArchive::open_file(save_path);
  if (!old) return unexpected(detail::open_error(backup_save_path(save_path, stamp), std::move(old).error().message));
  return write_sequence(save_path, *old, stamp, replacements, StepHook(hooks));
}

Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  return write_sequence(archive.path(), archive.zip(), stamp_of(hooks), replacements, StepHook(hooks));
}

}  // namespace stationeers
