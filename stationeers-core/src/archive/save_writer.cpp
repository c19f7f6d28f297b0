#include "stationeers/archive/save_writer.hpp"

#include "archive/entry_reader.hpp"
#include "archive/parallel_deflate.hpp"

#include <fcntl.h>     // open, O_EXCL
#include <sys/stat.h>  // fstat, fchmod
#include <unistd.h>    // read, write, fsync, close, unlink
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "stationeers/paths.hpp"
#include "stationeers/text/utf8.hpp"

namespace stationeers {

namespace {

namespace fs = std::filesystem;

// A later save in the same minute gets "-2", "-3", ...; past this many the
// folder is full of backups of that minute and the write gives up.
constexpr int kMaxBackupNames = 1000;
// Every entry of the archive is held in memory, decompressed, until the new
// archive is written; a save whose entries add up to more than this is refused
// instead of exhausting memory.
constexpr std::uint64_t kMaxKeptBytes = detail::max_entry_bytes;
// Without ZIP64 an entry's sizes and the entry count must fit the classic headers.
constexpr std::uint64_t kMaxZip32Size = 0xFFFFFFFEu;
constexpr std::uint64_t kMaxZip32Entries = 0xFFFFu;
// DOS date of 1980-01-01 (year 0, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
// Level 6 given explicitly: the ZIP writer's own "default" means its maximum.
constexpr zip_uint32_t kDeflateLevel = 6;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

std::string errno_text(int code) { return std::generic_category().message(code); }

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

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string take_zip_error(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// A descriptor closed on every path; close() reports the error that a
// destructor would have to swallow.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // 0 or the errno of closing.
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// 0 or the errno of the first failing write.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// 0 or the errno of the first failing read or write.
int copy_all(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int e = write_all(to, buffer.data(), static_cast<std::size_t>(n))) return e;
  }
}

// 0 or the errno: the permissions, the data and the close of a file we wrote.
int finish_file(Descriptor& file, mode_t mode) {
  if (::fchmod(file.get(), mode) != 0) return errno;
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

class StepHook {
 public:
  explicit StepHook(const SaveWriterHooks& hooks) : hooks_(hooks) {}
  std::error_code operator()(SaveStep step) const { return hooks_.at_step ? hooks_.at_step(step) : std::error_code{}; }

 private:
  const SaveWriterHooks& hooks_;
};

// Step 3: an exact copy of the save, created exclusively so that no earlier
// backup is ever overwritten, and on disk before the save can change.
Result<fs::path, SaveArchiveError> make_backup(const fs::path& save_path, std::string_view stamp,
                                               const StepHook& step) {
  const fs::path first_name = backup_save_path(save_path, stamp);
  Descriptor source(::open(save_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return unexpected(open_error(first_name, errno_text(errno)));
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return unexpected(open_error(first_name, errno_text(errno)));

  fs::path backup;
  Descriptor target;
  for (int attempt = 1; attempt <= kMaxBackupNames && !target.valid(); ++attempt) {
    backup = first_name;
    if (attempt > 1) backup += "-" + std::to_string(attempt);
    target = Descriptor(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!target.valid() && errno != EEXIST) return unexpected(open_error(backup, errno_text(errno)));
  }
  if (!target.valid()) return unexpected(open_error(first_name, errno_text(EEXIST)));

  // Ours, and incomplete until it is closed: a failure removes it rather than
  // leave a truncated copy that looks like a backup.
  auto fail = [&](int code) -> Result<fs::path, SaveArchiveError> {
    target.close();
    ::unlink(backup.c_str());
    return unexpected(open_error(backup, errno_text(code)));
  };
  if (const std::error_code injected = step(SaveStep::BackupCreated)) return fail(injected.value());
  if (const int e = copy_all(source.get(), target.get())) return fail(e);
  // No more readable than the save it copies.
  if (const int e = finish_file(target, info.st_mode & 07777)) return fail(e);
  return backup;
}

struct ArchiveDiscarder {
  // Opened read-only: discarding writes nothing and closes the file.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscarder>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

struct KeptEntry {
  std::string name;
  std::string bytes;
};

struct OldSave {
  std::vector<KeptEntry> kept;
  mode_t mode = 0600;
};

// Steps 4 to 8: every entry that is not replaced, decompressed, in directory
// order; the archive is closed again before returning.
Result<OldSave, SaveArchiveError> read_old_save(const fs::path& save_path,
                                                std::span<const EntryReplacement> replacements) {
  Descriptor fd(::open(save_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return unexpected(open_error(save_path, errno_text(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return unexpected(open_error(save_path, errno_text(errno)));
  OldSave old;
  old.mode = info.st_mode & 07777;
  // The ZIP reader takes a zero-byte file for a new, empty archive; it holds no
  // directory at all.
  if (S_ISREG(info.st_mode) && info.st_size == 0) return unexpected(not_zip(save_path, zip_code_text(ZIP_ER_NOZIP)));

  std::FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) return unexpected(open_error(save_path, errno_text(errno)));
  fd.release();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(stream);
    return unexpected(not_zip(save_path, take_zip_error(&error)));
  }
  ArchivePtr archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);  // closes the stream
    return unexpected(not_zip(save_path, take_zip_error(&error)));
  }
  zip_error_fini(&error);

  std::set<std::string, std::less<>> replaced;
  for (const EntryReplacement& replacement : replacements) {
    // A C string cannot hold a NUL byte: such a name names no entry.
    if (replacement.name.find('\0') != std::string::npos ||
        zip_name_locate(archive.get(), replacement.name.c_str(), ZIP_FL_ENC_RAW) < 0) {
      return unexpected(entry_missing(save_path, replacement.name));
    }
    replaced.insert(replacement.name);
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::uint64_t budget = kMaxKeptBytes;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    EntryPtr entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) {
      return unexpected(read_error(save_path, "<index " + std::to_string(i) + ">",
                                   zip_error_strerror(zip_get_error(archive.get()))));
    }
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    std::string name = raw_name != nullptr ? raw_name : "";
    if (replaced.contains(name)) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    const std::uint64_t recorded =
        zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    auto bytes = detail::read_open_entry(entry.get(), recorded, std::min(budget, detail::max_entry_bytes));
    if (!bytes) return unexpected(read_error(save_path, std::move(name), std::move(bytes.error())));
    budget -= bytes->size();
    old.kept.push_back(KeptEntry{std::move(name), std::move(*bytes)});
  }
  return old;
}

// Removes the temporary file on failure, but only when this write created it.
class TemporaryGuard {
 public:
  TemporaryGuard(fs::path path, bool ours) : path_(std::move(path)), ours_(ours) {}
  ~TemporaryGuard() {
    if (ours_) ::unlink(path_.c_str());
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  void keep() { ours_ = false; }

 private:
  fs::path path_;
  bool ours_;
};

// Step 9. The temporary file is created exclusively when it is not there; one
// left by an earlier failed write is reused (truncated), but never through a
// symbolic link and never when it is not a regular file.
Result<Descriptor, SaveArchiveError> create_temporary(const fs::path& path, bool& ours) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  ours = fd.valid();
  if (!fd.valid()) {
    if (errno != EEXIST) return unexpected(open_error(path, errno_text(errno)));
    // O_NONBLOCK keeps a FIFO by that name from blocking the open.
    fd = Descriptor(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return unexpected(open_error(path, errno_text(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(open_error(path, errno_text(errno)));
    if (!S_ISREG(info.st_mode)) return unexpected(open_error(path, "not a regular file"));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

// One entry to write: borrowed name and bytes.
struct OutEntry {
  std::string_view name;
  std::string_view bytes;
};

// Entries this large are compressed by us on all cores and handed to the ZIP
// writer already deflated, which it then copies as they are; smaller ones the
// ZIP writer compresses itself. Both use level 6 with the same zlib settings.
constexpr std::size_t kParallelDeflateBytes = 2 * detail::kDeflateChunkBytes;

// A source of already-deflated data for the ZIP writer: its stat names the
// method, the CRC and both sizes, so the writer copies the bytes unchanged.
struct DeflatedSource {
  detail::DeflatedBytes deflated;
  std::uint64_t size = 0;
  std::size_t position = 0;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<DeflatedSource*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, self->deflated.data.size() - self->position));
        std::memcpy(data, self->deflated.data.data() + self->position, n);
        self->position += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        stat->comp_size = self->deflated.data.size();
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = self->deflated.crc;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        return sizeof(*stat);
      }
      case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      default:
        return -1;
    }
  }
};

struct SourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// Steps 10 and 11: the new archive built by the ZIP writer into memory, then
// written to the temporary file, flushed and closed. The ZIP writer never
// touches the file itself, so no file of its own appears beside the save and
// the flush is ours to make.
Result<void, SaveArchiveError> write_archive(Descriptor& file, const fs::path& temp_path,
                                             const std::vector<OutEntry>& entries, mode_t mode,
                                             const StepHook& step) {
  auto start_error = [&](std::string_view name, const std::string& message) {
    return unexpected(not_zip(temp_path, "start_file " + std::string(name) + ": " + message));
  };
  auto finish_error = [&](const std::string& message) {
    return unexpected(not_zip(temp_path, "finish: " + message));
  };
  // A full disk is reported as what it is, a failure to write the temporary file.
  auto file_error = [&](const std::string& message) { return unexpected(write_error(temp_path, message)); };
  if (const std::error_code injected = step(SaveStep::TemporaryCreated)) return file_error(injected.message());
  if (entries.size() > kMaxZip32Entries) {
    return finish_error(std::to_string(entries.size()) + " entries need ZIP64");
  }

  zip_error_t error;
  zip_error_init(&error);
  SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) return start_error(entries.front().name, take_zip_error(&error));
  zip_source_keep(buffer.get());  // it outlives the archive object: the bytes are read from it afterwards
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer.get());  // drop the reference that zip_open_from_source did not take
    return start_error(entries.front().name, take_zip_error(&error));
  }
  zip_error_fini(&error);

  // Held until the archive is closed: the ZIP writer reads them then.
  std::vector<std::unique_ptr<DeflatedSource>> deflated;
  for (const OutEntry& entry : entries) {
    auto fail = [&](const std::string& message) {
      zip_discard(archive);
      return start_error(entry.name, message);
    };
    if (entry.bytes.size() > kMaxZip32Size) {
      return fail("entry of " + std::to_string(entry.bytes.size()) + " bytes needs ZIP64");
    }
    // The ZIP writer takes a C string: a NUL byte would cut the name short.
    if (entry.name.find('\0') != std::string_view::npos) return fail("entry name holds a NUL byte");
    const std::string name(entry.name);
    zip_source_t* data = nullptr;
    if (entry.bytes.size() >= kParallelDeflateBytes) {
      auto compressed = detail::deflate_raw(entry.bytes, kDeflateLevel);
      if (!compressed) return fail(compressed.error());
      deflated.push_back(std::make_unique<DeflatedSource>(
          DeflatedSource{std::move(compressed).value(), entry.bytes.size(), 0}));
      data = zip_source_function(archive, DeflatedSource::callback, deflated.back().get());
    } else {
      // Borrowed: the bytes live until the archive is closed below.
      data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    }
    if (data == nullptr) return fail(zip_error_strerror(zip_get_error(archive)));
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      return fail(zip_error_strerror(zip_get_error(archive)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0) {
      return fail(zip_error_strerror(zip_get_error(archive)));
    }
  }
  if (zip_close(archive) != 0) {
    std::string message = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    return finish_error(message);
  }

  // Copy the finished archive out of memory into the file.
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer.get(), &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      zip_source_open(buffer.get()) != 0) {
    return finish_error(zip_error_strerror(zip_source_error(buffer.get())));
  }
  const std::uint64_t total = stat.size;
  std::vector<char> chunk(kCopyChunk);
  std::uint64_t written = 0;
  bool partly_reported = false;
  while (written < total) {
    // The first piece is at most half the archive, so that a stop after it
    // leaves a truly partial file.
    std::uint64_t want = std::min<std::uint64_t>(chunk.size(), total - written);
    if (!partly_reported) want = std::max<std::uint64_t>(1, std::min(want, total / 2));
    const zip_int64_t n = zip_source_read(buffer.get(), chunk.data(), want);
    if (n <= 0) {
      std::string message = n < 0 ? zip_error_strerror(zip_source_error(buffer.get())) : "archive ended early";
      zip_source_close(buffer.get());
      return finish_error(message);
    }
    if (const int e = write_all(file.get(), chunk.data(), static_cast<std::size_t>(n))) {
      zip_source_close(buffer.get());
      return file_error(errno_text(e));
    }
    written += static_cast<std::uint64_t>(n);
    if (!partly_reported) {
      partly_reported = true;
      if (const std::error_code injected = step(SaveStep::TemporaryPartlyWritten)) {
        zip_source_close(buffer.get());
        return file_error(injected.message());
      }
    }
  }
  zip_source_close(buffer.get());
  // The new save keeps the old one's permissions; its data is on disk before
  // the rename can make it the save.
  if (const int e = finish_file(file, mode)) return file_error(errno_text(e));
  return {};
}

fs::path parent_folder(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// 0 or the errno of flushing the folder that holds `path`, so that the rename is durable.
int sync_parent_folder(const fs::path& path) {
  Descriptor folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return errno;
  if (::fsync(folder.get()) != 0) return errno;
  return folder.close();
}

}  // namespace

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

Result<SaveWritten, SaveArchiveError> write_save(const std::filesystem::path& save_path,
                                                 std::span<const EntryReplacement> replacements,
                                                 const SaveWriterHooks& hooks) {
  if (replacements.empty()) return SaveWritten{};
  const StepHook step(hooks);
  const std::string stamp = backup_time_stamp(hooks.now ? hooks.now() : std::chrono::system_clock::now());

  auto backup = make_backup(save_path, stamp, step);
  if (!backup) return unexpected(std::move(backup).error());
  if (const std::error_code injected = step(SaveStep::BackupWritten)) {
    return unexpected(open_error(save_path, injected.message()));
  }

  auto old = read_old_save(save_path, replacements);
  if (!old) return unexpected(std::move(old).error());

  const fs::path temp_path = temporary_save_path(save_path);
  bool ours = false;
  auto file = create_temporary(temp_path, ours);
  if (!file) return unexpected(std::move(file).error());
  TemporaryGuard guard(temp_path, ours);

  std::vector<OutEntry> entries;
  entries.reserve(old->kept.size() + replacements.size());
  for (const KeptEntry& kept : old->kept) entries.push_back({kept.name, kept.bytes});
  for (const EntryReplacement& replacement : replacements) entries.push_back({replacement.name, replacement.bytes});
  if (auto written = write_archive(*file, temp_path, entries, old->mode, step); !written) {
    return unexpected(std::move(written).error());
  }

  if (const std::error_code injected = step(SaveStep::TemporaryWritten)) {
    return unexpected(open_error(save_path, injected.message()));
  }
  if (::rename(temp_path.c_str(), save_path.c_str()) != 0) return unexpected(open_error(save_path, errno_text(errno)));
  guard.keep();  // it is the save now

  // From here on the save is the new one: a failure to make the rename durable
  // is told to the caller, but the write has succeeded and says so.
  SaveWritten written{std::move(backup).value(), std::nullopt};
  int flush_error = 0;
  if (const std::error_code injected = step(SaveStep::Renamed)) {
    flush_error = injected.value();
  } else {
    flush_error = sync_parent_folder(save_path);
  }
  if (flush_error != 0) {
    written.folder_not_flushed = "the save " + display_path(save_path) + " was written, but its folder " +
                                 display_path(parent_folder(save_path)) +
                                 " could not be flushed to disk: " + errno_text(flush_error);
  }
  (void)step(SaveStep::FolderSynced);
  return written;
}

}  // namespace stationeers
