#include "stationeers/archive/save_archive.hpp"

#include "archive/entry_reader.hpp"
#include "detail/memory_hints.hpp"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // close
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "stationeers/paths.hpp"

namespace stationeers {
namespace detail {
namespace {

struct ArchiveCloser {
  // Opened read-only: discarding writes nothing.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Owns a descriptor until it is handed over to a stdio stream.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using StreamPtr = std::unique_ptr<std::FILE, StreamCloser>;

std::string errno_text(int code) { return std::generic_category().message(code); }

std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  return zip_error_text(&error);
}

Unexpected<EntryReadFailure> fail(EntryReadStep step, std::string message) {
  return unexpected(EntryReadFailure{step, std::move(message)});
}

// Opens the archive's directory over a file we opened ourselves, so that a file
// that cannot be opened stays apart from one that is not a ZIP archive.
Result<ArchivePtr, EntryReadFailure> open_archive(const std::filesystem::path& path) {
  // The system call takes a C string: a path holding a NUL byte would open the
  // file named by its first part, so it is refused as unopenable.
  if (path.native().find('\0') != std::string::npos) return fail(EntryReadStep::Open, errno_text(EINVAL));
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(EntryReadStep::Open, errno_text(errno));

  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(EntryReadStep::Open, errno_text(errno));
  // The ZIP reader takes a zero-byte file for a new, empty archive; for us it
  // holds no directory at all.
  if (S_ISREG(info.st_mode) && info.st_size == 0) {
    return fail(EntryReadStep::Directory, zip_code_text(ZIP_ER_NOZIP));
  }

  StreamPtr stream(::fdopen(fd.get(), "rb"));
  if (!stream) return fail(EntryReadStep::Open, errno_text(errno));
  fd.release();

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream.get(), 0, -1, &error);
  if (source == nullptr) return fail(EntryReadStep::Directory, zip_error_text(&error));
  stream.release();  // the source closes the stream when it is freed

  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    return fail(EntryReadStep::Directory, zip_error_text(&error));
  }
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

}  // namespace

Result<std::string, std::string> read_open_entry(zip_file_t* entry, std::uint64_t recorded, std::uint64_t max_bytes) {
  constexpr std::size_t read_chunk = std::size_t{4} << 20;
  // Room for one byte more than recorded lets the read that meets the end of an
  // honest entry stay inside the reservation. Only capacity is reserved: a
  // recorded size that overstates the data costs no memory that is not used.
  const std::uint64_t limit = max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({recorded, max_entry_reservation, max_bytes}) + 1));
  advise_huge_pages(bytes.data(), bytes.capacity());
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // Fill the reservation first; beyond it, grow by the string's own doubling.
      std::uint64_t room = bytes.capacity() > bytes.size() ? bytes.capacity() - bytes.size() : read_chunk;
      std::uint64_t grown = bytes.size() + std::min<std::uint64_t>(room, read_chunk);
      bytes.resize(static_cast<std::size_t>(std::min(grown, limit)));
    }
    zip_int64_t n = zip_fread(entry, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) return unexpected(std::string(zip_error_strerror(zip_file_get_error(entry))));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > max_bytes) {
      return unexpected("entry is larger than " + std::to_string(max_bytes) + " bytes");
    }
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string, EntryReadFailure> read_zip_entry(const std::filesystem::path& path,
                                                     std::string_view entry_name,
                                                     std::uint64_t max_bytes) {
  auto archive = open_archive(path);
  if (!archive) return unexpected(std::move(archive).error());

  // The ZIP reader takes a C string: a name with a NUL byte names no entry.
  const std::string name(entry_name);
  if (name.find('\0') != std::string::npos) return fail(EntryReadStep::Lookup, zip_code_text(ZIP_ER_NOENT));
  // Raw names, exact bytes: no case folding and no guessing of encodings.
  zip_int64_t index = zip_name_locate(archive->get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(archive->get())));

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive->get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(archive->get())));
  }
  EntryPtr entry(zip_fopen_index(archive->get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(archive->get())));

  const std::uint64_t recorded = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  auto bytes = read_open_entry(entry.get(), recorded, max_bytes);
  if (!bytes) return fail(EntryReadStep::Read, std::move(bytes).error());
  return std::move(bytes).value();
}

}  // namespace detail

std::string format_save_archive_error(const SaveArchiveError& error) {
  const std::string path = display_path(error.save_path);
  switch (error.kind) {
    case SaveArchiveError::Kind::Open:
      return "could not open save archive " + path + ": " + error.message;
    case SaveArchiveError::Kind::NotZip:
      return "save archive " + path + " is not a valid zip: " + error.message;
    case SaveArchiveError::Kind::EntryMissing:
      return "save archive " + path + " does not contain " + error.entry_name;
    case SaveArchiveError::Kind::Read:
      return "could not read " + error.entry_name + " from " + path + ": " + error.message;
    case SaveArchiveError::Kind::Write:
      return "could not write " + path + ": " + error.message;
  }
  return {};
}

Result<std::string, SaveArchiveError> read_archive_entry(const std::filesystem::path& save_path,
                                                         std::string_view entry_name) {
  auto bytes = detail::read_zip_entry(save_path, entry_name);
  if (bytes) return std::move(bytes).value();
  detail::EntryReadFailure& failure = bytes.error();
  SaveArchiveError error{SaveArchiveError::Kind::Open, save_path, {}, std::move(failure.message)};
  switch (failure.step) {
    case detail::EntryReadStep::Open:
      error.kind = SaveArchiveError::Kind::Open;
      break;
    case detail::EntryReadStep::Directory:
      error.kind = SaveArchiveError::Kind::NotZip;
      break;
    case detail::EntryReadStep::Lookup:
      error.kind = SaveArchiveError::Kind::EntryMissing;
      error.entry_name = std::string(entry_name);
      error.message.clear();
      break;
    case detail::EntryReadStep::Read:
      error.kind = SaveArchiveError::Kind::Read;
      error.entry_name = std::string(entry_name);
      break;
  }
  return unexpected(std::move(error));
}

}  // namespace stationeers
