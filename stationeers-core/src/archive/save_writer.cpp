#include "stationeers/archive/save_writer.hpp"

#include "archive/save_files.hpp"
#include "archive/save_lock.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"

#include <unistd.h>  // unlink

#include <cerrno>
#include <cstdio>  // rename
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
Result<SaveWritten, SaveArchiveError> write_sequence(const SaveOnDisk& save, detail::ZipArchive& old,
                                                     std::string_view stamp,
                                                     std::span<const EntryReplacement> replacements,
                                                     const SaveWriterHooks& hooks) {
  const StepHook step(hooks);
  const fs::path& shown = save.shown;
  // The edit reaches the file a link names; the backup and the temporary
  // archive lie beside that file.
  const fs::path file = resolve_save_link(save.file);
  const struct stat opened = old.info();
  auto lock = detail::lock_save(save, file, opened, hooks.lock_wait.value_or(kSaveLockWait));
  if (!lock) return unexpected(std::move(lock).error());
  const std::size_t name_max = detail::name_max_of(detail::parent_folder(file));
  detail::remove_stale_temporaries(file, name_max);

  // Step 3: the backup, copied from the file that is read below.
  const mode_t mode = opened.st_mode & 07777;
  auto backup = detail::make_backup(old.descriptor(), opened, file, stamp, name_max, step);
  if (!backup) return unexpected(std::move(backup).error());
  if (const std::error_code injected = step(SaveStep::BackupWritten)) {
    return unexpected(detail::open_error(shown, injected.message()));
  }

  // Steps 5 to 8: the directory, the replaced names, every entry that is kept.
  if (auto directory = old.read_directory(); !directory) {
    return unexpected(detail::not_zip(shown, std::move(directory).error().message));
  }
  std::set<std::string, std::less<>> replaced;
  for (const EntryReplacement& replacement : replacements) {
    if (!old.contains(replacement.name)) return unexpected(detail::entry_missing(shown, replacement.name));
    replaced.insert(replacement.name);
  }
  auto kept = old.read_all_except(replaced, kMaxKeptBytes);
  if (!kept) {
    return unexpected(detail::read_error(shown, std::move(kept.error().entry), std::move(kept.error().message)));
  }
  // Closed before the temporary file exists, so the rename meets no open
  // handle of ours on the save but the lock's.
  old.close();

  // Steps 9 to 11: the new archive, built in memory before the temporary
  // file is created and then written into it.
  const fs::path temp_path = detail::new_temporary_path(file, name_max);
  std::vector<detail::OutEntry> entries;
  entries.reserve(kept->size() + replacements.size());
  for (const auto& entry : *kept) entries.push_back({entry.name, entry.bytes});
  for (const EntryReplacement& replacement : replacements) entries.push_back({replacement.name, replacement.bytes});
  auto image = detail::build_new_archive(temp_path, entries);
  if (!image) return unexpected(std::move(image).error());

  Descriptor temp_file;
  bool created = false;
  const int create_error = detail::create_temporary(temp_path, opened, temp_file, created);
  detail::TemporaryGuard guard(temp_path, created);
  if (create_error != 0) return unexpected(detail::open_error(temp_path, detail::errno_text(create_error)));
  if (auto written = detail::write_archive_image(*image, temp_file, temp_path, mode, step); !written) {
    return unexpected(std::move(written).error());
  }

  // Step 12: the rename that makes it the save, if the save is still the one
  // that was read: a save the game wrote meanwhile is kept, and so is the
  // backup of the one before it only when it was replaced.
  if (const std::error_code injected = step(SaveStep::TemporaryWritten)) {
    return unexpected(detail::open_error(shown, injected.message()));
  }
  const std::optional<SaveIdentity> identity = read_save_identity(temp_path);
  if (!detail::still_the_save(file, *lock)) {
    ::unlink(backup->c_str());
    return unexpected(detail::save_refused(SaveArchiveError::Kind::Changed, shown));
  }
  if (const int injected = step.faults()(SaveIoCall::Rename)) {
    return unexpected(detail::open_error(shown, detail::errno_text(injected)));
  }
  if (::rename(temp_path.c_str(), file.c_str()) != 0) {
    return unexpected(detail::open_error(shown, detail::errno_text(errno)));
  }
  guard.keep();  // it is the save now

  // From here on the save is the new one: a failure to make the rename durable
  // is told to the caller, but the write has succeeded and says so.
  SaveWritten written{std::move(backup).value(), std::nullopt, identity};
  int flush_error = 0;
  if (const std::error_code injected = step(SaveStep::Renamed)) {
    flush_error = injected.value();
  } else {
    flush_error = detail::sync_parent_folder(file, step.faults());
  }
  if (flush_error != 0) {
    written.folder_not_flushed = "the save " + display_path(shown) + " was written, but its folder " +
                                 display_path(detail::parent_folder(file)) +
                                 " could not be flushed to disk: " + detail::errno_text(flush_error);
  }
  (void)step(SaveStep::FolderSynced);
  return written;
}

}  // namespace

Result<SaveWritten, SaveArchiveError> write_save(const SaveOnDisk& save, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  const std::string stamp = stamp_of(hooks);
  // The save cannot be copied when it cannot be opened: that is the backup's failure.
  auto old = detail::ZipArchive::open_file(save.shown);
  if (!old) {
    return unexpected(detail::open_error(backup_save_path(save.shown, stamp), std::move(old).error().message));
  }
  return write_sequence(save, *old, stamp, replacements, hooks);
}

Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  return write_sequence(save, archive.zip(), stamp_of(hooks), replacements, hooks);
}

Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  const SaveOnDisk save(archive.path());
  return write_save(std::move(archive), save, replacements, hooks);
}

}  // namespace stationeers
