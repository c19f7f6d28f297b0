#include "archive/save_files.hpp"

#include <dirent.h>      // the folder's listing
#include <pthread.h>     // pthread_sigmask
#include <signal.h>      // sigaction, raise
#include <fcntl.h>       // open flags, renameat2
#include <sys/file.h>    // flock
#include <sys/random.h>  // getrandom
#include <sys/stat.h>    // fstat
#include <unistd.h>      // unlink, link, pathconf

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "stationeers/text/utf8.hpp"

namespace stationeers {

namespace detail {

namespace {

namespace fs = std::filesystem;

// A later save in the same minute gets "-2", "-3", ...; past this many the
// folder is full of backups of that minute and the write gives up.
constexpr int kMaxBackupNames = 1000;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// Tags are random; a clash with a file that is there only asks for another.
constexpr int kMaxTemporaryNames = 16;

bool is_tag(std::string_view text) {
  return text.size() == kTemporaryTagLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string random_tag() {
  unsigned char bytes[kTemporaryTagLength / 2] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the process, a counter and the clock still
    // make a name that no other live write uses; O_EXCL settles the rest.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (++counter << 40);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
    }
  }
  static const char digits[] = "0123456789abcdef";
  std::string tag;
  for (unsigned char byte : bytes) {
    tag.push_back(digits[byte >> 4]);
    tag.push_back(digits[byte & 15]);
  }
  return tag;
}

// The first `max` bytes of `name`, not cutting a UTF-8 character in two (bytes
// of a name that is no UTF-8 are cut anywhere).
std::string fit_name(std::string name, std::size_t max) {
  if (name.size() <= max) return name;
  std::size_t cut = max;
  if (is_valid_utf8(name)) {
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  name.resize(cut);
  return name;
}

// The owner and group of the save, given to a file we made, where we may.
int keep_owner(int fd, const struct stat& like) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (info.st_uid == like.st_uid && info.st_gid == like.st_gid) return 0;
  if (::fchown(fd, like.st_uid, like.st_gid) != 0 && errno != EPERM) return errno;
  return 0;
}

// Gives the file `from` the name `to` unless that name is taken (EEXIST): an
// atomic rename that never replaces, or, where the file system has no such
// rename, a hard link and the removal of the old name.
int place_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::size_t name_max_of(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameMax;
}

fs::path new_temporary_path(const fs::path& file, std::size_t name_max) {
  return parent_folder(file) / (temporary_name_prefix(file, name_max) + random_tag());
}

int create_temporary(const fs::path& path, const struct stat& like, Descriptor& file, bool& created) {
  created = false;
  auto opened = open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!opened) return opened.error();
  file = std::move(opened).value();
  created = true;
  // Nobody else has the file yet: the lock cannot be taken, only fail.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return errno;
  return keep_owner(file.get(), like);
}

void remove_stale_temporaries(const fs::path& file, std::size_t name_max) {
  const std::string prefix = temporary_name_prefix(file, name_max);
  Descriptor folder(::open(parent_folder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  Descriptor listed(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!listed.valid()) return;
  DIR* listing = ::fdopendir(listed.get());
  if (listing == nullptr) return;
  listed.release();  // the listing owns it now
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + kTemporaryTagLength && name.starts_with(prefix) &&
        is_tag(name.substr(prefix.size()))) {
      stale.emplace_back(name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : stale) {
    Descriptor candidate(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!candidate.valid() || ::fstat(candidate.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A live write holds the lock of its temporary file.
    if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named {};
    if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (named.st_dev == info.st_dev && named.st_ino == info.st_ino) ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

Result<fs::path, SaveArchiveError> make_backup(int source, const struct stat& opened, const fs::path& file,
                                               const fs::path& shown, std::string_view stamp, std::size_t name_max,
                                               const StepHook& step) {
  const fs::path first_name = backup_save_path(file, stamp, 1, name_max);
  // Had before the file is there, like everything else that allocates.
  std::vector<char> buffer(kCopyChunk);
  fs::path temp;
  // Ours until it has its backup name: a failure removes it rather than leave
  // a partial copy behind.
  TemporaryGuard incomplete(temp, false);
  Descriptor target;
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxTemporaryNames && error == EEXIST; ++attempt) {
    temp = new_temporary_path(file, name_max);
    bool created = false;
    error = create_temporary(temp, opened, target, created);
    if (created) incomplete.own();
  }
  if (error != 0) return unexpected(SaveArchiveError::Open{first_name, errno_text(error)});

  auto fail = [&](int code) -> Result<fs::path, SaveArchiveError> {
    (void)target.close();
    return unexpected(SaveArchiveError::Open{first_name, errno_text(code)});
  };
  if (const std::error_code injected = step(SaveStep::BackupCreated)) return fail(injected.value());
  if (const int e = copy_from_start(source, target.get(), buffer, step.faults())) return fail(e);
  // A whole copy of the save as it was read, or none: the game may have
  // rewritten it in place while it was copied, and then the copy is neither.
  struct stat after {};
  struct stat copied {};
  if (::fstat(source, &after) != 0) return fail(errno);
  if (::fstat(target.get(), &copied) != 0) return fail(errno);
  if (save_identity_of(after) != save_identity_of(opened) || copied.st_size != opened.st_size) {
    (void)target.close();
    return unexpected(SaveArchiveError::Changed{shown});
  }
  // No more readable than the save it copies.
  if (const int e = flush_and_close(target, opened.st_mode & 07777, step.faults())) return fail(e);

  for (int attempt = 1; attempt <= kMaxBackupNames; ++attempt) {
    const fs::path backup = backup_save_path(file, stamp, attempt, name_max);
    const int placed = place_without_replacing(temp, backup);
    if (placed == EEXIST) continue;
    if (placed != 0) return unexpected(SaveArchiveError::Open{backup, errno_text(placed)});
    incomplete.keep();
    // The backup's name reaches the disk before the save can be replaced. A
    // folder that cannot be flushed (one the user may write but not read) is
    // flushed again after the rename, which makes this name durable as well,
    // and is reported there; so this flush has no failure of its own.
    (void)sync_parent_folder(backup);
    return backup;
  }
  return unexpected(SaveArchiveError::Open{first_name, errno_text(EEXIST)});
}

namespace {

// The temporary files being written, for a process that ends at once. Places
// are taken and given back without a lock and without allocating; a name too
// long for its place, or a file past the last place, is not listed.
constexpr int kListedTemporaries = 8;
constexpr std::size_t kListedPathBytes = 4096;

enum : int { kPlaceFree, kPlaceFilling, kPlaceListed };

struct ListedTemporary {
  std::atomic<int> state{kPlaceFree};
  char path[kListedPathBytes];
};

ListedTemporary g_listed[kListedTemporaries];

int list_temporary(const fs::path& path) noexcept {
  const std::size_t length = std::strlen(path.c_str());
  if (length == 0 || length >= kListedPathBytes) return -1;
  for (int place = 0; place < kListedTemporaries; ++place) {
    int free = kPlaceFree;
    if (!g_listed[place].state.compare_exchange_strong(free, kPlaceFilling)) continue;
    std::memcpy(g_listed[place].path, path.c_str(), length + 1);
    g_listed[place].state.store(kPlaceListed, std::memory_order_release);
    return place;
  }
  return -1;
}

void unlist_temporary(int& place) noexcept {
  if (place < 0) return;
  g_listed[place].state.store(kPlaceFree, std::memory_order_release);
  place = -1;
}

}  // namespace

TemporaryGuard::TemporaryGuard(const fs::path& path, bool ours) : path_(path), ours_(ours) {
  if (ours_) listed_ = list_temporary(path_);
}

TemporaryGuard::~TemporaryGuard() {
  if (ours_) ::unlink(path_.c_str());
  unlist_temporary(listed_);
}

void TemporaryGuard::own() {
  ours_ = true;
  unlist_temporary(listed_);
  listed_ = list_temporary(path_);
}

void TemporaryGuard::keep() {
  ours_ = false;
  unlist_temporary(listed_);
}

void TemporaryGuard::unlist() { unlist_temporary(listed_); }

namespace {

// Writes in their replace window, and the termination signal held for them.
std::atomic<int> g_replacing{0};
std::atomic<int> g_held_signal{0};

[[noreturn]] void end_now(int signal) noexcept {
  remove_unfinished_temporaries();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  // Raised on this thread with the signal let through, so that it ends the
  // process as its default does, with the status a parent expects.
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the signal was ignored after all
}

}  // namespace

ReplaceWindow::ReplaceWindow() { g_replacing.fetch_add(1); }

ReplaceWindow::~ReplaceWindow() {
  if (g_replacing.fetch_sub(1) == 1) {
    if (const int held = g_held_signal.exchange(0)) end_now(held);
  }
}

}  // namespace detail

void remove_unfinished_temporaries() noexcept {
  for (detail::ListedTemporary& listed : detail::g_listed) {
    if (listed.state.load(std::memory_order_acquire) == detail::kPlaceListed) ::unlink(listed.path);
  }
}

void end_process_for_signal(int signal) noexcept {
  if (detail::g_replacing.load() > 0) {
    detail::g_held_signal.store(signal);
    // The window may have closed in between: then nobody else takes it.
    if (detail::g_replacing.load() > 0) return;
    if (detail::g_held_signal.exchange(0) == 0) return;
  }
  detail::end_now(signal);
}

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

std::filesystem::path backup_save_path(const std::filesystem::path& save_path, std::string_view stamp, int attempt,
                                       std::size_t name_max) {
  std::string name = save_path.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "save";
  std::string suffix = ".bak-";
  suffix += stamp;
  if (attempt > 1) suffix += "-" + std::to_string(attempt);
  name = detail::fit_name(std::move(name), name_max > suffix.size() ? name_max - suffix.size() : 0);
  return save_path.parent_path() / (name + suffix);
}

std::string temporary_name_prefix(const std::filesystem::path& save_path, std::size_t name_max) {
  std::string name = save_path.filename().native();
  if (name.empty()) name = "save";
  const std::string suffix = ".tmp-";
  const std::size_t tail = suffix.size() + kTemporaryTagLength;
  return detail::fit_name(std::move(name), name_max > tail ? name_max - tail : 0) + suffix;
}

}  // namespace stationeers
