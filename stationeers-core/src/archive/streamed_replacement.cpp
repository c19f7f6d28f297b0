#include "archive/streamed_replacement.hpp"

#include "archive/save_files.hpp"
#include "archive/save_folder.hpp"
#include "archive/save_lock.hpp"
#include "archive/save_replace.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"

#include <cerrno>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "stationeers/paths.hpp"

namespace stationeers {

namespace {

namespace fs = std::filesystem;
using detail::StepHook;

// The entries that are kept together yield at most this much; a save whose
// entries add up to more is refused rather than written.
constexpr std::uint64_t kMaxKeptBytes = detail::max_entry_bytes;

// The entries of the old save that the new archive keeps, read in directory
// order as the archive is written. Every entry is opened in its turn, a
// replaced one too (and closed again at once), so that a damaged entry fails
// the write even when it is replaced; a kept one is read to its end (its CRC
// checked) before the next is opened.
class KeptEntries {
 public:
  KeptEntries(detail::ZipArchive& old, const std::set<std::string, std::less<>>& replaced, const fs::path& shown)
      : old_(old), shown_(shown) {
    const std::uint64_t count = old.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string name = old.entry_name(i);
      if (!replaced.contains(name)) kept_.push_back({i, std::move(name)});
    }
  }

  std::size_t size() const { return kept_.size(); }
  const std::string& name(std::size_t k) const { return kept_[k].name; }

  // The content of the kept entry `k`, after the entries before it.
  Result<std::unique_ptr<detail::EntryContent>, SaveArchiveError> open(std::size_t k);

  // Opens the entries after the last one opened, all replaced.
  Result<void, SaveArchiveError> open_rest() { return open_until(old_.entry_count()); }

 private:
  class Content;

  struct Kept {
    std::uint64_t index;
    std::string name;
  };

  Result<void, SaveArchiveError> open_until(std::uint64_t end) {
    for (; next_ < end; ++next_) {
      auto entry = old_.open_index(next_, 0);
      if (!entry) return unexpected(SaveArchiveError::Read{shown_, entry.error().entry, entry.error().message});
    }
    return {};
  }

  detail::ZipArchive& old_;
  const fs::path& shown_;
  std::vector<Kept> kept_;
  std::uint64_t next_ = 0;  // the first entry not opened yet
  std::uint64_t read_ = 0;  // bytes the kept entries have yielded so far
};

class KeptEntries::Content final : public detail::EntryContent {
 public:
  Content(detail::ZipArchive::IndexedEntry entry, KeptEntries& entries, std::size_t k)
      : entry_(std::move(entry)), entries_(entries), k_(k) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = entry_.stream.read(buffer, size);
    entries_.read_ += n;
    // The last kept entry read whole: the replaced ones after it are opened
    // before anything else is written, as every entry was before.
    if (n == 0 && !entry_.stream.failure() && k_ + 1 == entries_.size() && !rest_opened_) {
      rest_opened_ = true;
      if (auto rest = entries_.open_rest(); !rest) rest_failure_ = std::move(rest).error();
    }
    return n;
  }
  std::optional<SaveArchiveError> failure() const override {
    if (const auto& failed = entry_.stream.failure()) {
      return SaveArchiveError::Read{entries_.shown_, entries_.name(k_), detail::to_string(*failed)};
    }
    return rest_failure_;
  }
  std::uint64_t expected_size() const override { return entry_.recorded_size; }

 private:
  detail::ZipArchive::IndexedEntry entry_;
  KeptEntries& entries_;
  std::size_t k_;
  bool rest_opened_ = false;
  std::optional<SaveArchiveError> rest_failure_;
};

Result<std::unique_ptr<detail::EntryContent>, SaveArchiveError> KeptEntries::open(std::size_t k) {
  const Kept& kept = kept_[k];
  if (auto before = open_until(kept.index); !before) return unexpected(std::move(before).error());
  auto entry = old_.open_index(kept.index, std::min(kMaxKeptBytes - read_, detail::max_entry_bytes));
  if (!entry) return unexpected(SaveArchiveError::Read{shown_, entry.error().entry, entry.error().message});
  next_ = kept.index + 1;
  return std::unique_ptr<detail::EntryContent>(std::make_unique<Content>(std::move(entry).value(), *this, k));
}

std::string stamp_of(const SaveWriterHooks& hooks) {
  return backup_time_stamp(hooks.now ? hooks.now() : std::chrono::system_clock::now());
}

// The write, from the open save `old` (its directory read already or not) to
// the renamed temporary file. Each failure ends it at once.
Result<SaveWritten, SaveArchiveError> write_sequence(const SaveOnDisk& save, detail::ZipArchive& old,
                                                     std::string_view stamp,
                                                     std::span<const detail::Replacement> replacements,
                                                     const SaveWriterHooks& hooks) {
  const StepHook step(hooks);
  const fs::path& shown = save.shown;
  // The edit reaches the file a link names; the backup and the temporary
  // archive lie beside that file.
  const fs::path file = resolve_save_link(save.file);
  const struct stat opened = old.info();
  auto lock = detail::lock_save(save, file, opened, hooks.lock_wait.value_or(kSaveLockWait), hooks.waiting_for_lock);
  if (!lock) return unexpected(std::move(lock).error());
  // From here on every file is named in the folder the lock holds.
  const detail::SaveFolder& folder = lock->folder();
  const std::size_t name_max = detail::name_max_of(folder);
  std::vector<std::string> leftovers = detail::clear_leftovers(folder, shown, name_max);

  // Step 3: the backup, copied from the file that is read below.
  const mode_t mode = opened.st_mode & 07777;
  auto backup = detail::make_backup(old.descriptor(), opened, folder, file, shown, stamp, name_max, step);
  if (!backup) return unexpected(std::move(backup).error());
  // Nothing written after all: the backup goes again, and the answer says why.
  auto remove_backup = [&] { (void)folder.remove(backup->filename().native()); };
  auto changed = [&] {
    remove_backup();
    return unexpected(detail::changed_save(save, *lock));
  };
  // An entry of the save that does not read (a bad checksum, a short read, a
  // directory that is no ZIP) is what a save rewritten under us looks like:
  // that the save changed is the answer then, not that it is damaged.
  auto failed_reading = [&](SaveArchiveError error) -> Unexpected<SaveArchiveError> {
    using Kind = SaveArchiveError::Kind;
    const Kind kind = error.kind();
    const bool a_read = kind == Kind::Read || kind == Kind::NotZip || kind == Kind::EntryMissing || kind == Kind::Open;
    if (a_read && detail::changed_on_disk(*lock, old.descriptor())) return changed();
    return unexpected(std::move(error));
  };
  if (const std::error_code injected = step(SaveStep::BackupWritten)) {
    return unexpected(SaveArchiveError::Open{shown, injected.message()});
  }

  // Steps 5 to 8: the directory, the replaced names, the entries that are kept.
  if (auto directory = old.read_directory(); !directory) {
    return failed_reading(SaveArchiveError::NotZip{shown, std::move(directory).error().message});
  }
  std::set<std::string, std::less<>> replaced;
  for (const detail::Replacement& replacement : replacements) {
    if (!old.contains(replacement.name)) {
      return failed_reading(SaveArchiveError::EntryMissing{shown, std::string(replacement.name)});
    }
    replaced.emplace(replacement.name);
  }
  KeptEntries kept(old, replaced, shown);

  // Steps 9 to 11: the new archive, written into the temporary file as the
  // kept entries are read from the save and the replacements are made.
  detail::TemporaryGuard guard(folder, name_max);
  const fs::path& temp_path = guard.path();
  std::vector<detail::NewEntry> entries;
  entries.reserve(kept.size() + replacements.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    entries.push_back({kept.name(k), {}, [&kept, k](detail::ZipArchive&) { return kept.open(k); }});
  }
  entries.insert(entries.end(), replacements.begin(), replacements.end());
  std::deque<detail::DeflatedSpool> deflated;
  if (auto prepared = detail::prepare_new_archive(temp_path, entries, deflated); !prepared) {
    return unexpected(std::move(prepared).error());
  }
  // With no entry kept, the replaced ones are all opened now, before anything is written.
  if (kept.size() == 0) {
    if (auto opened = kept.open_rest(); !opened) return failed_reading(std::move(opened).error());
  }

  Descriptor temp_file;
  if (const int error = guard.create(opened, temp_file, step.faults())) {
    return unexpected(SaveArchiveError::Open{guard.path(), detail::errno_text(error)});
  }
  if (auto written = detail::write_new_archive(entries, old, temp_file, guard.path(), mode, step); !written) {
    return failed_reading(std::move(written).error());
  }
  // Closed before the exchange, so that it meets no open handle of ours on
  // the save but the lock's.
  old.close();
  // Held to the end: the save another writer then finds changed is ours.
  const Descriptor new_lock = detail::lock_new_archive(folder, guard.name());

  // Step 12: the exchange that makes it the save, if the save is still the
  // one that was read: a save the game wrote meanwhile is kept, and so is the
  // backup of the one before it only when it was replaced.
  if (const std::error_code injected = step(SaveStep::TemporaryWritten)) {
    return unexpected(SaveArchiveError::Open{shown, injected.message()});
  }
  const std::optional<SaveIdentity> identity = folder.identity_of(guard.name());
  if (!identity) {
    const int error = errno;  // before the path is copied
    return unexpected(SaveArchiveError::Open{guard.path(), detail::errno_text(error)});
  }
  auto in_place = detail::replace_save(save, *identity, guard, *lock, name_max, step.faults());
  if (!in_place) {
    using Kind = SaveArchiveError::Kind;
    const Kind kind = in_place.error().kind();
    if (kind == Kind::Changed || kind == Kind::Busy) remove_backup();
    return unexpected(std::move(in_place).error());
  }

  // From here on the save is the new one: a failure to make the rename durable
  // is told to the caller, but the write has succeeded and says so.
  SaveWritten written{std::move(backup).value(), std::nullopt, std::move(in_place->reported), identity,
                      std::move(leftovers)};
  int flush_error = 0;
  if (const std::error_code injected = step(SaveStep::Renamed)) {
    flush_error = injected.value();
  } else {
    flush_error = lock->folder().flush_and_close(step.faults());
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

namespace detail {

Result<SaveWritten, SaveArchiveError> write_save(const SaveOnDisk& save, std::span<const Replacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  const std::string stamp = stamp_of(hooks);
  // The save cannot be copied when it cannot be opened: that is the backup's failure.
  auto old = ZipArchive::open_file(save.shown);
  if (!old) {
    return unexpected(SaveArchiveError::Open{backup_save_path(save.shown, stamp), std::move(old).error().message});
  }
  return write_sequence(save, *old, stamp, replacements, hooks);
}

Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const Replacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  return write_sequence(save, archive.zip(), stamp_of(hooks), replacements, hooks);
}

}  // namespace detail

}  // namespace stationeers
