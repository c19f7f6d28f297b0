#include "archive/save_files.hpp"

#include <dirent.h>      // the folder's listing
#include <pthread.h>     // pthread_sigmask
#include <signal.h>      // sigaction, raise
#include <fcntl.h>       // open flags, renameat2
#include <sys/file.h>    // flock
#include <sys/random.h>  // getrandom
#include <sys/stat.h>    // fstat
#include <time.h>        // nanosleep
#include <unistd.h>      // unlinkat, linkat, pread, fpathconf

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "stationeers/paths.hpp"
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

// A short wait inside the loops below that wait for another thread's step on
// the list; nanosleep is one of the calls a signal handler may make.
void pause_briefly() noexcept {
  const timespec wait{0, 20'000};
  ::nanosleep(&wait, nullptr);
}

// The termination signals held on this thread while it lives: a handler must
// not run on top of a step that the list's other users wait for.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() noexcept {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, &before_);
  }
  ~TerminationSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// The temporary files of the writes under way, for a process that ends at
// once (the fatal path, a termination signal on any thread). A place is
// taken and given back without a lock and without allocating; a name too long
// for its place, or a file past the last place, is not listed. A place being
// worked on is Busy: its writer creating the file, or a thread that ends the
// process removing it. Each waits for the other, so a removal never reads a
// name half copied, never lands after its writer took the name off the list
// (the exchange with the save follows that), and never comes between a
// writer's check that the process is not ending and its create.
constexpr int kListedTemporaries = 8;
constexpr std::size_t kListedNameBytes = 1024;

enum : int { kPlaceFree, kPlaceFilling, kPlaceListed, kPlaceBusy };

struct ListedTemporary {
  std::atomic<int> state{kPlaceFree};
  int folder = -1;
  char name[kListedNameBytes];
};

ListedTemporary g_listed[kListedTemporaries];

// Threads that are ending the process: each has begun, or is about to begin,
// removing the listed files. Never counted down by one that went on to end it.
std::atomic<int> g_ending{0};
// Writes in their replace window, and the termination signal held for them.
std::atomic<int> g_replacing{0};
std::atomic<int> g_held_signal{0};

int list_temporary(int folder, const std::string& name) noexcept {
  if (name.empty() || name.size() >= kListedNameBytes) return -1;
  for (int place = 0; place < kListedTemporaries; ++place) {
    int free = kPlaceFree;
    if (!g_listed[place].state.compare_exchange_strong(free, kPlaceFilling)) continue;
    g_listed[place].folder = folder;
    std::memcpy(g_listed[place].name, name.c_str(), name.size() + 1);
    g_listed[place].state.store(kPlaceListed);
    return place;
  }
  return -1;
}

// Takes the place back, once a removal of its file under way is done.
void unlist_temporary(int& place) noexcept {
  if (place < 0) return;
  for (;;) {
    int listed = kPlaceListed;
    if (g_listed[place].state.compare_exchange_strong(listed, kPlaceFree) || listed != kPlaceBusy) break;
    pause_briefly();
  }
  place = -1;
}

// The listed place `place` made Busy for its writer to create the file, when
// the process is not ending; released when it goes. Termination signals must
// be blocked on the thread: its own handler would wait for it for ever.
class CreationClaim {
 public:
  explicit CreationClaim(int place) noexcept : place_(place) {
    if (place_ >= 0) {
      for (;;) {
        int listed = kPlaceListed;
        if (g_listed[place_].state.compare_exchange_strong(listed, kPlaceBusy)) break;
        pause_briefly();
      }
    }
    granted_ = g_ending.load() == 0;
  }
  ~CreationClaim() {
    if (place_ >= 0) g_listed[place_].state.store(kPlaceListed);
  }
  CreationClaim(const CreationClaim&) = delete;
  CreationClaim& operator=(const CreationClaim&) = delete;
  explicit operator bool() const { return granted_; }

 private:
  int place_;
  bool granted_ = false;
};

std::atomic<void (*)() noexcept> g_removal_pause{nullptr};

// Removes the listed files; the caller counted itself in g_ending first.
void remove_listed() noexcept {
  for (ListedTemporary& listed : g_listed) {
    for (;;) {
      int state = listed.state.load();
      if (state == kPlaceBusy) {
        pause_briefly();
        continue;
      }
      if (state != kPlaceListed) break;
      if (!listed.state.compare_exchange_strong(state, kPlaceBusy)) continue;
      if (const auto pause = g_removal_pause.load()) pause();
      ::unlinkat(listed.folder, listed.name, 0);
      listed.state.store(kPlaceListed);
      break;
    }
  }
}

// The files in the folder `fd` whose names `keep` takes, read from a listing
// of its own (the descriptor's offset is not the caller's).
template <class Keep>
std::vector<std::string> names_in(int fd, Keep&& keep) {
  std::vector<std::string> names;
  Descriptor listed(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed.valid()) return names;
  DIR* listing = ::fdopendir(listed.get());
  if (listing == nullptr) return names;
  listed.release();  // the listing owns it now
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (keep(name)) names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

bool tagged(std::string_view name, const std::string& prefix) {
  return name.size() == prefix.size() + kTemporaryTagLength && name.starts_with(prefix) &&
         is_tag(name.substr(prefix.size()));
}

// A file left in the folder by an earlier write, opened (never through a
// link) and locked, so that a live write, which holds the lock of its files,
// is never taken for a dead one.
struct Leftover {
  Descriptor fd;
  struct stat info {};
};

std::optional<Leftover> unlocked_leftover(int folder, const std::string& name) {
  Leftover left{Descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)), {}};
  if (!left.fd.valid() || ::fstat(left.fd.get(), &left.info) != 0 || !S_ISREG(left.info.st_mode)) return std::nullopt;
  if (::flock(left.fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return left;
}

// Removes `name` when it still names the file `left` opened.
void remove_if_still(const SaveFolder& folder, const std::string& name, const Leftover& left) {
  const auto named = folder.identity_of(name);
  if (named && named->device == left.info.st_dev && named->inode == left.info.st_ino) (void)folder.remove(name);
}

// Whether the open files `a` and `b`, both `size` bytes long, hold the same bytes.
bool same_bytes(int a, int b, off_t size) {
  std::vector<char> left(kCopyChunk);
  std::vector<char> right(kCopyChunk);
  for (off_t at = 0; at < size;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(kCopyChunk)));
    const ssize_t got_a = ::pread(a, left.data(), want, at);
    if (got_a <= 0) return false;
    const auto piece = static_cast<std::size_t>(got_a);
    std::size_t filled = 0;
    while (filled < piece) {
      const ssize_t got_b = ::pread(b, right.data() + filled, piece - filled, at + static_cast<off_t>(filled));
      if (got_b <= 0) return false;
      filled += static_cast<std::size_t>(got_b);
    }
    if (std::memcmp(left.data(), right.data(), piece) != 0) return false;
    at += static_cast<off_t>(piece);
  }
  return true;
}

// Whether the file named `name` in the folder (another name than the
// leftover's own) holds, byte for byte, the bytes of the open file `left`.
bool held_by(const SaveFolder& folder, const std::string& name, const Leftover& left) {
  Descriptor other(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!other.valid() || ::fstat(other.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_size != left.info.st_size) return false;
  if (info.st_dev == left.info.st_dev && info.st_ino == left.info.st_ino) return true;  // a second name of it
  return same_bytes(left.fd.get(), other.get(), info.st_size);
}

// Whether `name` looks like a backup of the save `save_name`: the start of
// the save's name (shortened to fit, or "save"), ".bak-" and a stamp. Only
// ever used to find files to compare with, so a near miss costs time only.
bool backup_like(std::string_view name, const std::string& save_name) {
  const std::size_t at = name.rfind(".bak-");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view start = name.substr(0, at);
  return std::string_view(save_name).starts_with(start) || start == "save";
}

}  // namespace

std::size_t name_max_of(const SaveFolder& folder) {
  const long limit = ::fpathconf(folder.fd(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameMax;
}

void set_removal_pause_for_tests(void (*pause)() noexcept) noexcept { g_removal_pause.store(pause); }

std::string new_tagged_name(const std::string& prefix) { return prefix + random_tag(); }

int place_without_replacing(const SaveFolder& folder, const std::string& from, const std::string& to) {
  const int fd = folder.fd();
  if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(fd, from.c_str(), 0);
  return 0;
}

std::vector<std::string> clear_leftovers(const SaveFolder& folder, const fs::path& shown, std::size_t name_max) {
  const std::string& save_name = folder.save_name();
  const std::string temporary = temporary_name_prefix(save_name, name_max);
  const std::string swap = swap_name_prefix(save_name, name_max);
  std::vector<std::string> backups;
  std::vector<std::string> swaps;
  const std::vector<std::string> temporaries = names_in(folder.fd(), [&](std::string_view name) {
    if (tagged(name, temporary)) return true;
    if (tagged(name, swap)) {
      swaps.emplace_back(name);
    } else if (backup_like(name, save_name)) {
      backups.emplace_back(name);
    }
    return false;
  });
  // A temporary name only ever holds a file of ours: a partial copy or archive.
  for (const std::string& name : temporaries) {
    if (const auto left = unlocked_leftover(folder.fd(), name)) remove_if_still(folder, name, *left);
  }
  // A swap name may hold the game's save, which came out of the save's place
  // when a write was killed before it put it back: it goes only when nothing
  // is lost with it.
  std::vector<std::string> kept;
  for (const std::string& name : swaps) {
    const auto left = unlocked_leftover(folder.fd(), name);
    if (!left) continue;
    const bool elsewhere = held_by(folder, save_name, *left) ||
                           std::any_of(backups.begin(), backups.end(),
                                       [&](const std::string& backup) { return held_by(folder, backup, *left); });
    if (elsewhere) {
      remove_if_still(folder, name, *left);
      continue;
    }
    kept.push_back("an earlier write of the save " + display_path(shown) + " was stopped at its last instant and left " +
                   display_path(folder.path_of(name)) +
                   ", which may hold the game's own save: it was kept, for you to look at before you delete it");
  }
  return kept;
}

TemporaryGuard::TemporaryGuard(const SaveFolder& folder, std::size_t name_max)
    : folder_(folder),
      prefix_(temporary_name_prefix(folder.save_name(), name_max)),
      name_(new_tagged_name(prefix_)),
      path_(folder.path_of(name_)) {}

TemporaryGuard::~TemporaryGuard() {
  if (ours_) (void)folder_.remove(name_);
  unlist_temporary(listed_);
}

int TemporaryGuard::create(const struct stat& like, Descriptor& file, const IoFaults& faults) {
  for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
    if (attempt > 0) {
      name_ = new_tagged_name(prefix_);
      path_ = folder_.path_of(name_);
    }
    // A name that is taken is somebody's file: it is never listed, so that a
    // process ending now does not remove it.
    if (folder_.identity_of(name_)) continue;
    listed_ = list_temporary(folder_.fd(), name_);
    bool made = false;
    int error = 0;
    {
      const TerminationSignalsBlocked blocked;
      const CreationClaim claim(listed_);
      if (!claim) {
        error = ECANCELED;  // the process is ending
      } else {
        const int fd =
            ::openat(folder_.fd(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
          file = Descriptor(fd);
          made = true;
          ours_ = true;  // before anything else can fail or throw
          error = faults(SaveIoCall::Create);
        } else {
          error = errno;
        }
      }
    }
    if (error == EEXIST && !made) {
      unlist_temporary(listed_);  // another's file, made in between
      continue;
    }
    // The open may have made the file before it failed: the name is ours
    // (its tag is), and so is what it names.
    if (!made && error != 0 && error != ECANCELED && folder_.identity_of(name_)) ours_ = true;
    if (error != 0) {
      (void)file.close();
      if (ours_) (void)folder_.remove(name_);
      ours_ = false;
      unlist_temporary(listed_);
      return error;
    }
    // Nobody else has the file yet: the lock cannot be taken, only fail.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return errno;
    return keep_owner(file.get(), like);
  }
  return EEXIST;
}

void TemporaryGuard::keep() {
  ours_ = false;
  unlist_temporary(listed_);
}

void TemporaryGuard::unlist() { unlist_temporary(listed_); }

void TemporaryGuard::renamed(std::string name) {
  name_ = std::move(name);
  path_ = folder_.path_of(name_);
}

Result<fs::path, SaveArchiveError> make_backup(int source, const struct stat& opened, const SaveFolder& folder,
                                               const fs::path& file, const fs::path& shown, std::string_view stamp,
                                               std::size_t name_max, const StepHook& step) {
  const fs::path first_name = backup_save_path(file, stamp, 1, name_max);
  // Had before the file is there, like everything else that allocates.
  std::vector<char> buffer(kCopyChunk);
  // Ours until it has its backup name: a failure removes it rather than leave
  // a partial copy behind.
  TemporaryGuard incomplete(folder, name_max);
  Descriptor target;
  if (const int error = incomplete.create(opened, target, step.faults())) {
    return unexpected(SaveArchiveError::Open{first_name, errno_text(error)});
  }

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
    const int placed = place_without_replacing(folder, incomplete.name(), backup.filename().native());
    if (placed == EEXIST) continue;
    if (placed != 0) return unexpected(SaveArchiveError::Open{backup, errno_text(placed)});
    incomplete.keep();
    // The backup's name reaches the disk before the save can be replaced. A
    // folder that cannot be flushed (one the user may write but not read) is
    // flushed again after the rename, which makes this name durable as well,
    // and is reported there; so this flush has no failure of its own.
    (void)folder.flush();
    return backup;
  }
  return unexpected(SaveArchiveError::Open{first_name, errno_text(EEXIST)});
}

namespace {

// Ends the process for `signal`; the caller counted itself in g_ending.
[[noreturn]] void end_now(int signal) noexcept {
  // No other termination signal may run its handler over this one's removal.
  sigset_t termination;
  ::sigemptyset(&termination);
  for (const int other : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&termination, other);
  ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
  remove_listed();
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

// How long a write that comes to its exchange waits for a process that is
// ending to end, before it gives up the exchange.
constexpr std::chrono::seconds kEndingWait{10};

}  // namespace

ReplaceWindow::ReplaceWindow() { g_replacing.fetch_add(1); }

ReplaceWindow::~ReplaceWindow() {
  if (g_replacing.fetch_sub(1) == 1) {
    if (const int held = g_held_signal.exchange(0)) end_process_for_signal(held);
  }
}

bool ReplaceWindow::clear_of_endings() const {
  const auto deadline = std::chrono::steady_clock::now() + kEndingWait;
  while (g_ending.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pause_briefly();
  }
  return true;
}

}  // namespace detail

void remove_unfinished_temporaries() noexcept {
  detail::g_ending.fetch_add(1);
  // Not with a termination signal's handler on top of it, which would wait
  // for a removal this thread can no longer finish.
  detail::TerminationSignalsBlocked blocked;
  detail::remove_listed();
}

void end_process_for_signal(int signal) noexcept {
  // Counted as ending before the window is looked at: a write that opens its
  // window after this looked then waits for the end (clear_of_endings), and
  // one that opened it before makes this hold the signal. Either the one or
  // the other sees the other's count.
  for (;;) {
    detail::g_ending.fetch_add(1);
    if (detail::g_replacing.load() == 0) detail::end_now(signal);
    detail::g_ending.fetch_sub(1);
    detail::g_held_signal.store(signal);
    if (detail::g_replacing.load() > 0) return;  // the window's end takes it
    // The window closed in between: the signal is taken here, unless its
    // end took it already.
    if (detail::g_held_signal.exchange(0) == 0) return;
  }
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

namespace {

std::string tagged_name_prefix(const std::filesystem::path& save_path, std::string_view kind, std::size_t name_max) {
  std::string name = save_path.filename().native();
  if (name.empty()) name = "save";
  const std::size_t tail = kind.size() + kTemporaryTagLength;
  return detail::fit_name(std::move(name), name_max > tail ? name_max - tail : 0) + std::string(kind);
}

}  // namespace

std::string temporary_name_prefix(const std::filesystem::path& save_path, std::size_t name_max) {
  return tagged_name_prefix(save_path, ".tmp-", name_max);
}

std::string swap_name_prefix(const std::filesystem::path& save_path, std::size_t name_max) {
  return tagged_name_prefix(save_path, ".swap-", name_max);
}

}  // namespace stationeers
