#include "archive/zip_writer.hpp"

#include <unistd.h>  // lseek
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <utility>

#include "archive/parallel_deflate.hpp"
#include "detail/read_ahead.hpp"

namespace stationeers::detail {

namespace {

namespace fs = std::filesystem;

// Without ZIP64 an entry's sizes and the entry count must fit the classic headers.
constexpr std::uint64_t kMaxZip32Size = 0xFFFFFFFEu;
// The ZIP writer plans a ZIP64 header for an entry it is to deflate whose
// size, as its source first tells it, is past this (the most that Deflate
// can grow 4 GiB less a little to); whatever the size comes to after.
constexpr std::uint64_t kMaxDeflateSizeWithoutZip64 = 4293656963u;
constexpr std::uint64_t kMaxZip32Entries = 0xFFFFu;
// DOS date of 1980-01-01 (year 0, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
// Level 6 given explicitly: the ZIP writer's own "default" means its maximum.
constexpr zip_uint32_t kDeflateLevel = 6;
// What the ZIP writer writes is gathered into pieces of this size.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

std::string take_zip_error(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

SaveArchiveError start_error(const fs::path& temp_path, std::string_view name, const std::string& message) {
  return not_zip(temp_path, "start_file " + std::string(name) + ": " + message);
}

std::string needs_zip64(std::uint64_t size) { return "entry of " + std::to_string(size) + " bytes needs ZIP64"; }

// What went wrong inside a callback of the ZIP writer, which can only be told
// that something did: the first failure, or the exception (memory that ran
// out) to throw again once the writer has returned, so that it unwinds
// through our code only.
class WriteFailure {
 public:
  void set(SaveArchiveError error) {
    if (!failed()) error_ = std::move(error);
  }
  void set_thrown(std::exception_ptr thrown) {
    if (!failed()) thrown_ = std::move(thrown);
  }
  bool failed() const { return error_.has_value() || thrown_ != nullptr; }
  const std::optional<SaveArchiveError>& error() const { return error_; }
  const std::exception_ptr& thrown() const { return thrown_; }

 private:
  std::optional<SaveArchiveError> error_;
  std::exception_ptr thrown_;
};

// A callback's body, whose exception becomes a failure the ZIP writer sees as -1.
template <class Body>
zip_int64_t guarded(WriteFailure& failure, zip_error_t& error, Body&& body) {
  try {
    return body();
  } catch (...) {
    failure.set_thrown(std::current_exception());
    zip_error_set(&error, ZIP_ER_INTERNAL, 0);
    return -1;
  }
}

// A source of ours as libzip calls it: each command goes to `Self::handle`,
// an exception thrown there becomes a failure libzip reports, and `error_` is
// what its ZIP_SOURCE_ERROR command reads.
template <class Self>
class GuardedSource {
 public:
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Self*>(user);
    return guarded(self->failure_, self->error_, [&] { return self->handle(data, length, command); });
  }

 protected:
  explicit GuardedSource(WriteFailure& failure) : failure_(failure) { zip_error_init(&error_); }
  ~GuardedSource() { zip_error_fini(&error_); }

  WriteFailure& failure_;
  zip_error_t error_;
};

// The temporary file as the ZIP writer's output. It writes each entry's local
// header, the entry's data, then seeks back to put the sizes and the CRC in
// that header, and ends with the central directory; what it writes between
// two seeks is gathered into pieces.
class FileSink : public GuardedSource<FileSink> {
 public:
  FileSink(int fd, const fs::path& path, const StepHook& step, WriteFailure& failure)
      : GuardedSource(failure),
        fd_(fd),
        path_(path),
        step_(step),
        buffer_(std::make_unique_for_overwrite<char[]>(kWritePiece)) {}

 private:
  friend GuardedSource;

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT: {
        // The archive is new and empty: there is nothing of it to read.
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = 0;
        stat->valid = ZIP_STAT_SIZE;
        return sizeof(*stat);
      }
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_BEGIN_WRITE:  // the file is there, empty
      case ZIP_SOURCE_ROLLBACK_WRITE:  // a failed write's file is removed by the writer of the save
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_SEEK:
        return zip_source_seek_compute_offset(0, 0, data, length, &error_) < 0 ? -1 : 0;
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(offset_ + used_);
      case ZIP_SOURCE_SEEK_WRITE: {
        if (!flush()) return -1;
        const zip_int64_t to = zip_source_seek_compute_offset(offset_, size_, data, length, &error_);
        if (to < 0) return -1;
        if (::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0) return fail(errno);
        offset_ = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        return flush() ? 0 : -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t write(const char* data, zip_uint64_t length) {
    for (zip_uint64_t done = 0; done < length;) {
      if (used_ == kWritePiece && !flush()) return -1;
      const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length - done, kWritePiece - used_));
      std::memcpy(buffer_.get() + used_, data + done, n);
      used_ += n;
      done += n;
    }
    return static_cast<zip_int64_t>(length);
  }

  bool flush() {
    if (used_ == 0) return true;
    if (const int e = write_all(fd_, buffer_.get(), used_, step_.faults())) return fail(e) == 0;
    offset_ += used_;
    size_ = std::max(size_, offset_);
    used_ = 0;
    if (!partly_written_) {
      partly_written_ = true;
      if (const std::error_code injected = step_(SaveStep::TemporaryPartlyWritten)) {
        failure_.set(write_error(path_, injected.message()));
        zip_error_set(&error_, ZIP_ER_WRITE, injected.value());
        return false;
      }
    }
    return true;
  }

  // A full disk is reported as what it is, a failure to write the temporary file.
  zip_int64_t fail(int code) {
    failure_.set(write_error(path_, errno_text(code)));
    zip_error_set(&error_, ZIP_ER_WRITE, code);
    return -1;
  }

  int fd_;
  const fs::path& path_;
  const StepHook& step_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;  // where buffer_ goes in the file
  std::uint64_t size_ = 0;    // of the file, as written so far
  bool partly_written_ = false;
};

// A content's first bytes, read ahead to choose who compresses it.
using ContentAhead = ReadAhead<ByteInput>;

// One entry whose content is read as the ZIP writer copies it. At the
// writer's first look at the entry (its stat, before it writes the entry's
// header) the content is opened and read up to kParallelDeflateBytes: a
// content that ends before is handed over as it is, for the writer to
// compress as it does bytes in memory; a larger one is deflated by us on all
// cores, and the writer copies that stream. Then the writer takes the size it
// records from the first stat only until the entry is written: the stat after
// the copy gives the counted size, the CRC and the method, which it puts in
// both headers. A stream deflated before is copied from memory, its stat
// final from the first.
class StreamedEntry : public GuardedSource<StreamedEntry> {
 public:
  StreamedEntry(const OutEntry& entry, const fs::path& temp_path, WriteFailure& failure)
      : GuardedSource(failure), entry_(entry), temp_path_(temp_path) {}

 private:
  friend GuardedSource;

  enum class Mode { Unopened, Whole, Deflated, Ended, Spooled };

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      case ZIP_SOURCE_STAT:
        return stat(static_cast<zip_stat_t*>(data));
      case ZIP_SOURCE_OPEN:
        return mode_ != Mode::Unopened || start() ? 0 : -1;
      case ZIP_SOURCE_READ:
        return read_stream(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t fail(SaveArchiveError error) {
    failure_.set(std::move(error));
    zip_error_set(&error_, ZIP_ER_READ, 0);
    return -1;
  }

  // Opens the content and reads enough of it to choose who compresses it.
  bool start() {
    if (entry_.deflated != nullptr) {
      mode_ = Mode::Spooled;
      size_ = entry_.deflated->input_size;
      compressed_ = entry_.deflated->size();
      crc_ = entry_.deflated->crc;
      return true;
    }
    auto opened = entry_.open();
    if (!opened) return fail(std::move(opened).error()) == 0;
    content_ = std::move(opened).value();
    ahead_.emplace(*content_, kParallelDeflateBytes);
    if (ahead_->large()) {
      mode_ = Mode::Deflated;
      deflate_ = std::make_unique<StreamedDeflate>(*ahead_, static_cast<int>(kDeflateLevel));
      return true;
    }
    if (auto failed = content_->failure()) return fail(std::move(*failed)) == 0;
    mode_ = Mode::Whole;
    content_.reset();
    return true;
  }

  zip_int64_t stat(zip_stat_t* stat) {
    if (mode_ == Mode::Unopened && !start()) return -1;
    zip_stat_init(stat);
    auto set = [stat](std::uint64_t size, std::uint64_t comp_size, zip_uint16_t method) {
      stat->size = size;
      stat->comp_size = comp_size;
      stat->comp_method = method;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    };
    switch (mode_) {
      case Mode::Unopened:
      case Mode::Whole: {
        // As a buffer of the bytes would tell it.
        const std::uint64_t size = ahead_ ? ahead_->head().size() : 0;
        set(size, size, ZIP_CM_STORE);
        stat->encryption_method = ZIP_EM_NONE;
        stat->valid |= ZIP_STAT_ENCRYPTION_METHOD;
        break;
      }
      case Mode::Deflated: {
        // Until it is written: what it should come to, which the writer then
        // plans its headers by, as it did when it was given the bytes. A size
        // the classic headers cannot hold (a damaged save's record, or an
        // entry that will fail) says no more than that it is large.
        std::uint64_t expected = content_->expected_size();
        if (expected > kMaxZip32Size) expected = kMaxDeflateSizeWithoutZip64;
        set(expected, expected, ZIP_CM_DEFLATE);
        break;
      }
      case Mode::Ended:
      case Mode::Spooled:
        set(size_, compressed_, ZIP_CM_DEFLATE);
        stat->crc = crc_;
        stat->valid |= ZIP_STAT_CRC;
        break;
    }
    return sizeof(*stat);
  }

  zip_int64_t read_stream(char* data, zip_uint64_t length) {
    if (mode_ == Mode::Unopened && !start()) return -1;
    const std::size_t size = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kWritePiece));
    switch (mode_) {
      case Mode::Unopened:
      case Mode::Ended:
        return 0;
      case Mode::Whole:
        return static_cast<zip_int64_t>(ahead_->read(data, size));
      case Mode::Spooled: {
        const std::size_t n = entry_.deflated->copy(given_, data, size);
        given_ += n;
        return static_cast<zip_int64_t>(n);
      }
      case Mode::Deflated:
        break;
    }
    if (const std::size_t n = deflate_->read(data, size)) {
      compressed_ += n;
      return static_cast<zip_int64_t>(n);
    }
    // The end of the stream; it is whole only if the content was.
    if (auto failed = content_->failure()) return fail(std::move(*failed));
    if (const auto& failed = deflate_->failure()) return fail(start_error(temp_path_, entry_.name, *failed));
    size_ = deflate_->input_size();
    crc_ = deflate_->crc();
    if (size_ > kMaxZip32Size) return fail(start_error(temp_path_, entry_.name, needs_zip64(size_)));
    mode_ = Mode::Ended;
    // Its memory is free for the entries after it.
    deflate_.reset();
    ahead_.reset();
    content_.reset();
    return 0;
  }

  const OutEntry& entry_;
  const fs::path& temp_path_;
  Mode mode_ = Mode::Unopened;
  std::unique_ptr<EntryContent> content_;
  std::optional<ContentAhead> ahead_;
  std::unique_ptr<StreamedDeflate> deflate_;
  std::uint64_t given_ = 0;  // of a spooled stream
  std::uint64_t compressed_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace

PreparedContent prepare_content(ByteInput& input, std::uint64_t max_deflated_bytes) {
  PreparedContent prepared;
  ContentAhead ahead(input, kParallelDeflateBytes);
  if (!ahead.large()) {
    prepared.whole_size = ahead.head().size();
    prepared.whole_bytes = ahead.take_head();
    return prepared;
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(kWritePiece);
  {
    StreamedDeflate deflate(ahead, static_cast<int>(kDeflateLevel));
    prepared.form = PreparedContent::Form::Deflated;
    while (const std::size_t n = deflate.read(buffer.get(), kWritePiece)) {
      if (prepared.deflated.size() + n > max_deflated_bytes) {
        prepared.form = PreparedContent::Form::Dropped;
        break;
      }
      prepared.deflated.append(buffer.get(), n);
    }
    if (prepared.form == PreparedContent::Form::Deflated) {
      prepared.deflated.failure = deflate.failure();
      prepared.deflated.input_size = deflate.input_size();
      prepared.deflated.crc = deflate.crc();
      return prepared;
    }
  }
  // Too long to hold: the rest is only read.
  prepared.deflated = DeflatedSpool();
  while (ahead.read(buffer.get(), kWritePiece) > 0) {
  }
  return prepared;
}

Result<void, SaveArchiveError> prepare_new_archive(const fs::path& temp_path, std::vector<OutEntry>& entries,
                                                   std::deque<DeflatedSpool>& deflated) {
  if (entries.size() > kMaxZip32Entries) {
    return unexpected(not_zip(temp_path, "finish: " + std::to_string(entries.size()) + " entries need ZIP64"));
  }
  for (OutEntry& entry : entries) {
    if (const DeflatedSpool* spool = entry.deflated) {
      if (spool->input_size > kMaxZip32Size) {
        return unexpected(start_error(temp_path, entry.name, needs_zip64(spool->input_size)));
      }
      if (spool->failure) return unexpected(start_error(temp_path, entry.name, *spool->failure));
    } else if (!entry.open && entry.bytes.size() > kMaxZip32Size) {
      return unexpected(start_error(temp_path, entry.name, needs_zip64(entry.bytes.size())));
    }
    // The ZIP writer takes a C string: a NUL byte would cut the name short.
    if (entry.name.find('\0') != std::string::npos) {
      return unexpected(start_error(temp_path, entry.name, "entry name holds a NUL byte"));
    }
  }
  for (OutEntry& entry : entries) {
    if (entry.open || entry.deflated != nullptr || entry.bytes.size() < kParallelDeflateBytes) continue;
    auto stream = deflate_raw(entry.bytes, static_cast<int>(kDeflateLevel));
    if (!stream) return unexpected(start_error(temp_path, entry.name, stream.error()));
    DeflatedSpool& spool = deflated.emplace_back();
    spool.assign(std::move(stream->data));
    spool.input_size = entry.bytes.size();
    spool.crc = stream->crc;
    entry.deflated = &spool;
  }
  return {};
}

Result<void, SaveArchiveError> write_new_archive(const std::vector<OutEntry>& entries, Descriptor& file,
                                                 const fs::path& temp_path, mode_t mode, const StepHook& step) {
  auto file_error = [&](const std::string& message) { return unexpected(write_error(temp_path, message)); };
  if (const std::error_code injected = step(SaveStep::TemporaryCreated)) return file_error(injected.message());

  WriteFailure failure;
  FileSink sink(file.get(), temp_path, step, failure);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* output = zip_source_function_create(FileSink::callback, &sink, &error);
  if (output == nullptr) return unexpected(start_error(temp_path, entries.front().name, take_zip_error(&error)));
  zip_t* archive = zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(output);  // drop the reference that zip_open_from_source did not take
    return unexpected(start_error(temp_path, entries.front().name, take_zip_error(&error)));
  }
  zip_error_fini(&error);

  // Read by the ZIP writer when the archive is closed, entry after entry.
  std::vector<std::unique_ptr<StreamedEntry>> streamed;
  for (const OutEntry& entry : entries) {
    auto fail = [&](const std::string& message) {
      zip_discard(archive);
      return unexpected(start_error(temp_path, entry.name, message));
    };
    zip_source_t* data = nullptr;
    if (!entry.open && entry.deflated == nullptr) {
      // Borrowed: the bytes live until the archive is closed below.
      data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    } else {
      streamed.push_back(std::make_unique<StreamedEntry>(entry, temp_path, failure));
      data = zip_source_function(archive, StreamedEntry::callback, streamed.back().get());
    }
    if (data == nullptr) return fail(zip_error_strerror(zip_get_error(archive)));
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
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
    if (failure.thrown()) std::rethrow_exception(failure.thrown());
    if (failure.error()) return unexpected(*failure.error());
    return unexpected(not_zip(temp_path, "finish: " + message));
  }
  // The new save keeps the old one's permissions; its data is on disk before
  // the rename can make it the save.
  if (const int e = flush_and_close(file, mode, step.faults())) return file_error(errno_text(e));
  return {};
}

}  // namespace stationeers::detail
