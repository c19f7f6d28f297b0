#include "archive/zip_archive.hpp"

#include <fcntl.h>   // open flags
#include <unistd.h>  // dup

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "detail/memory_hints.hpp"

namespace stationeers::detail {
namespace {

using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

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

// Reads `entry` to its end (the ZIP reader checks the CRC-32 there). The
// recorded size only sizes the first reservation, capped; an entry yielding
// more than `max_bytes` fails as EntryTooLarge.
Result<std::string, EntryError> read_open_entry(zip_file_t* entry, std::uint64_t recorded, std::uint64_t max_bytes) {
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
    if (n < 0) return unexpected(EntryError{ZipReaderError{zip_error_strerror(zip_file_get_error(entry))}});
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > max_bytes) return unexpected(EntryError{EntryTooLarge{max_bytes}});
  }
  bytes.resize(filled);
  return bytes;
}

// What the entry's recorded size lets us reserve, capped by what its
// compressed bytes can hold: a stored entry no more than itself, a Deflate
// stream about 1032 times itself at the most. The ZIP reader checks a stored
// entry's size but not a compressed one's, and a few hostile bytes claiming
// gigabytes per entry must not hold that much reserved, entry after entry.
std::uint64_t reservation_hint(const zip_stat_t& stat) {
  constexpr std::uint64_t kMaxDeflateRatio = 1032;
  if ((stat.valid & ZIP_STAT_SIZE) == 0) return 0;
  if ((stat.valid & ZIP_STAT_COMP_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_METHOD) == 0) return 0;
  std::uint64_t bound = stat.comp_size;
  if (stat.comp_method == ZIP_CM_DEFLATE) {
    bound = stat.comp_size > UINT64_MAX / kMaxDeflateRatio ? UINT64_MAX : stat.comp_size * kMaxDeflateRatio;
  }
  // Other methods grow from their compressed size as data arrives.
  return std::min(stat.size, bound);
}

}  // namespace

std::string to_string(const EntryError& error) {
  struct Worded {
    std::string operator()(const ZipReaderError& e) const { return e.message; }
    std::string operator()(const EntryTooLarge& e) const {
      return "entry is larger than " + std::to_string(e.limit) + " bytes";
    }
  };
  return std::visit(Worded{}, error);
}

Result<ZipArchive, EntryReadFailure> ZipArchive::open_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) {
    const FileReadError& error = file.error();
    if (error.kind == FileReadError::Kind::System && error.code == std::errc::is_a_directory) {
      return fail(EntryReadStep::Folder, to_string(error));
    }
    return fail(EntryReadStep::Open, to_string(error));
  }
  return ZipArchive(std::move(file->fd), file->info);
}

Result<ZipArchive, EntryReadFailure> ZipArchive::open(const std::filesystem::path& path) {
  auto archive = open_file(path);
  if (!archive) return archive;
  if (auto read = archive->read_directory(); !read) return unexpected(std::move(read).error());
  return archive;
}

Result<void, EntryReadFailure> ZipArchive::read_directory() {
  if (zip_) return {};
  // The ZIP reader takes a zero-byte file for a new, empty archive; for us it
  // holds no directory at all.
  if (info_.st_size == 0) return fail(EntryReadStep::Directory, zip_code_text(ZIP_ER_NOZIP));

  Descriptor duplicate(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!duplicate.valid()) return fail(EntryReadStep::Open, errno_text(errno));
  std::FILE* stream = ::fdopen(duplicate.get(), "rb");
  if (stream == nullptr) return fail(EntryReadStep::Open, errno_text(errno));
  duplicate.release();  // the stream owns it now

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(stream);
    return fail(EntryReadStep::Directory, zip_error_text(&error));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // closes the stream
    return fail(EntryReadStep::Directory, zip_error_text(&error));
  }
  zip_error_fini(&error);
  zip_.reset(archive);
  return {};
}

bool ZipArchive::contains(std::string_view name) const {
  // The ZIP reader takes a C string: a name with a NUL byte names no entry.
  if (!zip_ || name.find('\0') != std::string_view::npos) return false;
  return zip_name_locate(zip_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

Result<std::string, EntryReadFailure> ZipArchive::read(std::string_view name, std::uint64_t max_bytes) {
  auto stream = open_entry(name, max_bytes);
  if (!stream) return unexpected(std::move(stream).error());
  auto bytes = read_open_entry(stream->entry_.get(), stream->size_hint(), max_bytes);
  if (!bytes) return fail(EntryReadStep::Read, to_string(bytes.error()));
  return std::move(bytes).value();
}

Result<EntryStream, EntryReadFailure> ZipArchive::open_entry(std::string_view name, std::uint64_t max_bytes) {
  if (!zip_) return fail(EntryReadStep::Directory, zip_code_text(ZIP_ER_INVAL));
  if (name.find('\0') != std::string_view::npos) return fail(EntryReadStep::Lookup, zip_code_text(ZIP_ER_NOENT));
  // Raw names, exact bytes: no case folding and no guessing of encodings.
  const zip_int64_t index = zip_name_locate(zip_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(zip_.get())));

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(zip_.get())));
  }
  EntryPtr entry(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return fail(EntryReadStep::Lookup, zip_error_strerror(zip_get_error(zip_.get())));
  return EntryStream(std::move(entry), max_bytes, std::min(reservation_hint(stat), max_bytes));
}

std::size_t EntryStream::read(char* buffer, std::size_t size) {
  if (ended_ || size == 0) return 0;
  // As a whole read does, stop at one byte past the limit: that byte is
  // enough to know the entry is too large.
  const std::uint64_t allowed = max_bytes_ < UINT64_MAX ? max_bytes_ + 1 - total_ : UINT64_MAX;
  const zip_int64_t n = zip_fread(entry_.get(), buffer, static_cast<zip_uint64_t>(std::min<std::uint64_t>(size, allowed)));
  if (n < 0) {
    failure_ = ZipReaderError{zip_error_strerror(zip_file_get_error(entry_.get()))};
  } else if (n == 0) {
    ended_ = true;
    return 0;
  } else {
    total_ += static_cast<std::uint64_t>(n);
    if (total_ <= max_bytes_) return static_cast<std::size_t>(n);
    failure_ = EntryTooLarge{max_bytes_};
  }
  ended_ = true;
  return 0;
}

void EntryStream::drain() {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  auto sink = std::make_unique_for_overwrite<char[]>(kPiece);
  while (read(sink.get(), kPiece) > 0) {
  }
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_ ? zip_get_num_entries(zip_.get(), 0) : 0;
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
  const char* raw_name = zip_ ? zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW) : nullptr;
  return raw_name != nullptr ? raw_name : "";
}

Result<ZipArchive::IndexedEntry, ZipArchive::EntryFailure> ZipArchive::open_index(std::uint64_t index,
                                                                                 std::uint64_t max_bytes) {
  auto failure = [&] {
    return unexpected(
        EntryFailure{"<index " + std::to_string(index) + ">", zip_error_strerror(zip_get_error(zip_.get()))});
  };
  if (!zip_) return unexpected(EntryFailure{"<index " + std::to_string(index) + ">", zip_code_text(ZIP_ER_INVAL)});
  EntryPtr entry(zip_fopen_index(zip_.get(), index, 0));
  if (!entry) return failure();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_.get(), index, 0, &stat) != 0) return failure();
  const std::uint64_t recorded = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  return IndexedEntry{EntryStream(std::move(entry), max_bytes, std::min(reservation_hint(stat), max_bytes)), recorded};
}

void ZipArchive::close() {
  zip_.reset();
  (void)fd_.close();
}

}  // namespace stationeers::detail
