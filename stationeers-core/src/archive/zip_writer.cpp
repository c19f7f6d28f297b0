#include "archive/zip_writer.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "archive/parallel_deflate.hpp"

namespace stationeers::detail {

namespace {

namespace fs = std::filesystem;

// Without ZIP64 an entry's sizes and the entry count must fit the classic headers.
constexpr std::uint64_t kMaxZip32Size = 0xFFFFFFFEu;
constexpr std::uint64_t kMaxZip32Entries = 0xFFFFu;
// DOS date of 1980-01-01 (year 0, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
// Level 6 given explicitly: the ZIP writer's own "default" means its maximum.
constexpr zip_uint32_t kDeflateLevel = 6;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

std::string take_zip_error(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Entries this large are compressed by us on all cores and handed to the ZIP
// writer already deflated, which it then copies as they are; smaller ones the
// ZIP writer compresses itself. Both use level 6 with the same zlib settings.
constexpr std::size_t kParallelDeflateBytes = 2 * kDeflateChunkBytes;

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

}  // namespace

Result<void, SaveArchiveError> write_new_archive(Descriptor& file, const fs::path& temp_path,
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
      auto compressed = deflate_raw(entry.bytes, kDeflateLevel);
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
  if (const int e = flush_and_close(file, mode)) return file_error(errno_text(e));
  return {};
}

}  // namespace stationeers::detail
