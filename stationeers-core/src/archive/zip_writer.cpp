/*
 * Turns a list of entries into one ZIP archive. prepare_content makes a single content ahead of
 * time, prepare_new_archive refuses entries that cannot be written and deflates the large ones in
 * memory, and write_new_archive registers a source for each entry with libzip. The contents are
 * pulled through those sources into FileSink only inside zip_close. Entries merely point to their
 * bytes and Deflate streams, so both have to outlive the write.
 */
#include "archive/zip_writer.hpp"

#include <zip.h>

#include <deque>
#include <exception>
#include <utility>

#include "archive/parallel_deflate.hpp"
#include "archive/zip_entry_source.hpp"
#include "archive/zip_file_sink.hpp"
#include "archive/zip_glue.hpp"
#include "detail/read_ahead.hpp"

namespace stationeers::detail {

namespace {

namespace fs = std::filesystem;

// DOS date of 1980-01-01 (year 0, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;

// A content's first bytes, read ahead to choose who compresses it.
using ContentAhead = ReadAhead;

}  // namespace

PreparedContent prepare_content(ByteSource& input, std::uint64_t max_deflated_bytes) {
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
    prepared.form = ContentForm::Deflated;
    while (const std::size_t n = deflate.read(buffer.get(), kWritePiece)) {
      // Checked before appending, so a stream of exactly the limit is kept: with a limit of 100
      // and 90 bytes held, 10 more fit, while 11 more switch the form to FromSave.
      if (prepared.deflated.size() + n > max_deflated_bytes) {
        prepared.form = ContentForm::FromSave;
        break;
      }
      prepared.deflated.append(buffer.get(), n);
    }
    if (prepared.form == ContentForm::Deflated) {
      // A failed Deflate also ends the loop above, so the failure travels with the spool and is
      // reported by prepare_new_archive, under the entry's name.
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

Result<void, SaveArchiveError> prepare_new_archive(const fs::path& temp_path, std::vector<NewEntry>& entries,
                                                   std::deque<DeflatedSpool>& deflated) {
  // 65535 entries still pass; 65536 do not.
  if (entries.size() > kMaxZip32Entries) {
    return unexpected(
        SaveArchiveError::NotZip{temp_path, "finish: " + std::to_string(entries.size()) + " entries need ZIP64"});
  }
  for (NewEntry& entry : entries) {
    const DeflateWay way = plan(entry);
    if (way == DeflateWay::Held) {
      const DeflatedSpool& spool = *entry.deflated;
      if (spool.input_size > kMaxZip32Size) {
        return unexpected(start_error(temp_path, entry.name, needs_zip64(spool.input_size)));
      }
      if (spool.failure) return unexpected(start_error(temp_path, entry.name, to_string(*spool.failure)));
    } else if (way != DeflateWay::AsRead && entry.bytes.size() > kMaxZip32Size) {
      return unexpected(start_error(temp_path, entry.name, needs_zip64(entry.bytes.size())));
    }
    // The ZIP writer takes a C string: a NUL byte would cut the name short.
    if (entry.name.find('\0') != std::string::npos) {
      return unexpected(start_error(temp_path, entry.name, "entry name holds a NUL byte"));
    }
  }
  // A second pass, so that every entry has passed the checks before time is spent on deflating
  // one.
  for (NewEntry& entry : entries) {
    if (plan(entry) != DeflateWay::OnAllCoresFirst) continue;
    auto stream = deflate_raw(entry.bytes, static_cast<int>(kDeflateLevel));
    if (!stream) return unexpected(start_error(temp_path, entry.name, to_string(stream.error())));
    // A deque keeps its elements in place as it grows, so the pointers stored in earlier entries
    // stay valid.
    DeflatedSpool& spool = deflated.emplace_back();
    spool.assign(std::move(stream->data));
    spool.input_size = entry.bytes.size();
    spool.crc = stream->crc;
    entry.deflated = &spool;
  }
  return {};
}

Result<void, SaveArchiveError> write_new_archive(const std::vector<NewEntry>& entries, ZipArchive& save, Descriptor& file,
                                                 const fs::path& temp_path, mode_t mode, const StepHook& step) {
  auto file_error = [&](const std::string& message) { return unexpected(SaveArchiveError::Write{temp_path, message}); };
  if (const std::error_code injected = step(SaveStep::TemporaryCreated)) return file_error(injected.message());

  // Shared by the sink and all the streamed entries; it keeps the first failure, which is the
  // cause of those that follow.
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
  for (const NewEntry& entry : entries) {
    // The message is already a copy of libzip's text when this runs, so discarding the archive,
    // which frees that text, does not harm it.
    auto fail = [&](const std::string& message) {
      zip_discard(archive);
      return unexpected(start_error(temp_path, entry.name, message));
    };
    zip_source_t* data = nullptr;
    if (entry.form() == ContentForm::InMemory) {
      // Borrowed: the bytes live until the archive is closed below.
      data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    } else {
      // libzip keeps the raw pointer until the archive is closed or discarded. Holding each entry
      // by unique_ptr keeps that address fixed when the vector grows.
      streamed.push_back(std::make_unique<StreamedEntry>(entry, save, temp_path, failure));
      data = zip_source_function(archive, StreamedEntry::callback, streamed.back().get());
    }
    if (data == nullptr) return fail(zip_error_strerror(zip_get_error(archive)));
    const zip_int64_t index = zip_file_add(archive, std::string(entry.name).c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds, so after a failure it is still
      // ours to free.
      zip_source_free(data);
      return fail(zip_error_strerror(zip_get_error(archive)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Set for every entry alike: libzip deflates a source whose stat says stored, and copies one
    // whose stat already says Deflate.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0) {
      return fail(zip_error_strerror(zip_get_error(archive)));
    }
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it is discarded here, after its text has been
    // copied.
    std::string message = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    // Rethrown only now that libzip has returned and the archive is gone. Next comes the failure a
    // callback recorded, which says more than libzip's text; that text serves when no callback of
    // ours failed.
    if (failure.thrown()) std::rethrow_exception(failure.thrown());
    if (failure.error()) return unexpected(*failure.error());
    return unexpected(SaveArchiveError::NotZip{temp_path, "finish: " + message});
  }
  // The new save keeps the old one's permissions; its data is on disk before
  // the rename can make it the save.
  if (const int e = flush_and_close(file, mode, step.faults())) return file_error(errno_text(e));
  return {};
}

}  // namespace stationeers::detail
