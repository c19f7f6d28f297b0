#include "archive/save_files.hpp"

#include <fcntl.h>     // open flags
#include <sys/stat.h>  // fstat
#include <unistd.h>    // unlink

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "stationeers/text/utf8.hpp"

namespace stationeers {

namespace detail {

namespace {

namespace fs = std::filesystem;

// A later save in the same minute gets "-2", "-3", ...; past this many the
// folder is full of backups of that minute and the write gives up.
constexpr int kMaxBackupNames = 1000;

}  // namespace

SaveArchiveError open_error(const fs::path& path, std::string message) {
  return {SaveArchiveError::Kind::Open, path, {}, std::move(message)};
}
SaveArchiveError not_zip(const fs::path& path, std::string message) {
  return {SaveArchiveError::Kind::NotZip, path, {}, std::move(message)};
}
SaveArchiveError read_error(const fs::path& path, std::string entry, std::string message) {
  return {SaveArchiveError::Kind::Read, path, std::move(entry), std::move(message)};
}
SaveArchiveError entry_missing(const fs::path& path, std::string entry) {
  return {SaveArchiveError::Kind::EntryMissing, path, std::move(entry), {}};
}
SaveArchiveError write_error(const fs::path& path, std::string message) {
  return {SaveArchiveError::Kind::Write, path, {}, std::move(message)};
}

Result<fs::path, SaveArchiveError> make_backup(int source, mode_t mode, const fs::path& save_path,
                                               std::string_view stamp, const StepHook& step) {
  const fs::path first_name = backup_save_path(save_path, stamp);
  fs::path backup;
  Descriptor target;
  for (int attempt = 1; attempt <= kMaxBackupNames && !target.valid(); ++attempt) {
    backup = first_name;
    if (attempt > 1) backup += "-" + std::to_string(attempt);
    auto created = open_descriptor(backup, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (created) {
      target = std::move(created).value();
    } else if (created.error() != EEXIST) {
      return unexpected(open_error(backup, errno_text(created.error())));
    }
  }
  if (!target.valid()) return unexpected(open_error(first_name, errno_text(EEXIST)));

  // Ours, and incomplete until it is closed: a failure removes it rather than
  // leave a truncated copy that looks like a backup.
  auto fail = [&](int code) -> Result<fs::path, SaveArchiveError> {
    (void)target.close();
    ::unlink(backup.c_str());
    return unexpected(open_error(backup, errno_text(code)));
  };
  if (const std::error_code injected = step(SaveStep::BackupCreated)) return fail(injected.value());
  if (const int e = copy_from_start(source, target.get())) return fail(e);
  // No more readable than the save it copies.
  if (const int e = flush_and_close(target, mode)) return fail(e);
  return backup;
}

Result<Descriptor, SaveArchiveError> create_temporary(const fs::path& path, bool& ours) {
  auto created = open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  ours = created.has_value();
  if (created) return std::move(created).value();
  if (created.error() != EEXIST) return unexpected(open_error(path, errno_text(created.error())));
  // O_NONBLOCK keeps a FIFO by that name from blocking the open.
  auto reused = open_descriptor(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
  if (!reused) return unexpected(open_error(path, errno_text(reused.error())));
  struct stat info {};
  if (::fstat(reused->get(), &info) != 0) return unexpected(open_error(path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return unexpected(open_error(path, "not a regular file"));
  ::fcntl(reused->get(), F_SETFL, ::fcntl(reused->get(), F_GETFL) & ~O_NONBLOCK);
  return std::move(reused).value();
}

TemporaryGuard::~TemporaryGuard() {
  if (ours_) ::unlink(path_.c_str());
}

}  // namespace detail

std::string backup_time_stamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const std::int64_t since_epoch =
      std::max<std::int64_t>(0, duration_cast<seconds>(time.time_since_epoch()).count());
  const std::int64_t day = since_epoch / 86400;
  const std::int64_t second_of_day = since_epoch % 86400;
  const year_month_day date{sys_days{days{day}}};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day % 3600 / 60));
  return buffer;
}

std::filesystem::path backup_save_path(const std::filesystem::path& save_path, std::string_view stamp) {
  std::string name = save_path.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "save";
  name += ".bak-";
  name += stamp;
  return save_path.parent_path() / name;
}

std::filesystem::path temporary_save_path(const std::filesystem::path& save_path) {
  std::filesystem::path temp = save_path;
  temp.replace_extension("save.tmp");
  return temp;
}

}  // namespace stationeers
