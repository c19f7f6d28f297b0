/*
 * Builds ZIP archives in memory with libzip and then breaks single entries of them by patching
 * header fields or data bytes in place. make_save_zip is the core: it adds the entries to an
 * archive over a memory buffer, closes it, which is when the entry data is read, and copies the
 * buffer out. saved_archive and write_save_zip go through it, the first choosing a method for each
 * entry by size. An entry in chunks is deflated here with zlib and handed to libzip through
 * DeflatedData. The damage functions work on the finished bytes: each finds its entry with
 * find_headers and rewrites the fields at fixed ZIP offsets.
 */
#include "support/save_zip.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace stationeers::testing {
namespace {

[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
  std::string text = what + ": " + zip_error_strerror(error);
  throw std::runtime_error(text);
}

// Both deflate variants give the same code. For chunked data it has to equal the comp_method that
// DeflatedData reports, since libzip copies compressed data through only when the two agree.
zip_int32_t method_code(ZipMethod method) {
  switch (method) {
    case ZipMethod::Stored:
      return ZIP_CM_STORE;
    case ZipMethod::Deflated:
    case ZipMethod::DeflatedInChunks:
      return ZIP_CM_DEFLATE;
  }
  return ZIP_CM_DEFLATE;
}

// The chunked stream of ZipMethod::DeflatedInChunks, one chunk after another.
std::string deflate_in_chunks(const std::string& bytes) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  constexpr std::size_t kWindow = std::size_t{32} << 10;
  std::string out;
  std::size_t begin = 0;
  // The body runs at least once, so empty input still yields a finished stream. Input of exactly 8
  // MiB takes two rounds: the second ends at bytes.size() and is the last, with no empty chunk
  // after it.
  do {
    const std::size_t end = std::min(bytes.size(), begin + kChunk);
    const bool last = end == bytes.size();
    z_stream z{};
    // Negative window bits give raw deflate without zlib header or checksum, the form a ZIP entry
    // holds and the one in which chunks can be joined.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // The dictionary is the input just before the chunk, so matches may reach back over the
    // boundary as in one continuous stream. The second chunk begins at 4194304 and is primed from
    // 4161536, 32768 bytes.
    const std::size_t from = begin > kWindow ? begin - kWindow : 0;
    if (begin > 0 && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(bytes.data() + from),
                                          static_cast<uInt>(begin - from)) != Z_OK) {
      throw std::runtime_error("deflateSetDictionary");
    }
    // Room for the whole output in one deflate call; the 64 bytes on top leave space for the
    // marker a sync flush appends.
    std::string chunk(deflateBound(&z, end - begin) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + begin));
    z.avail_in = static_cast<uInt>(end - begin);
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    // A sync flush ends on a byte boundary without setting the final-block bit, so the next chunk
    // can be appended directly. Only the last chunk closes the stream.
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate");
    out.append(chunk.data(), chunk.size() - z.avail_out);
    deflateEnd(&z);
    begin = end;
  } while (begin < bytes.size());
  return out;
}

// Already-deflated data for the ZIP writer, which copies it as it is.
struct DeflatedData {
  std::string deflated;
  // Length and CRC-32 of the bytes before compression. They go into the ZIP headers and cannot be
  // had from the deflated data without inflating it.
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::size_t at = 0;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<DeflatedData*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->at = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // Once everything is handed out n is 0, which tells libzip that the data has ended.
        const std::size_t n = std::min<std::size_t>(length, self->deflated.size() - self->at);
        std::memcpy(data, self->deflated.data() + self->at, n);
        self->at += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
      // Nothing is released here, because make_save_zip owns the object.
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        stat->comp_size = self->deflated.size();
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = self->crc;
        // Only fields flagged as valid are used by libzip; the method and both sizes describe the
        // data as already compressed.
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

// The archive is written to a growing buffer that outlives the archive handle.
std::string read_source(zip_source_t* source) {
  if (zip_source_open(source) != 0) fail("reopening the written archive", zip_source_error(source));
  std::string bytes;
  char chunk[16384];
  for (;;) {
    zip_int64_t n = zip_source_read(source, chunk, sizeof chunk);
    if (n < 0) fail("reading the written archive", zip_source_error(source));
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(source);
  return bytes;
}

// Header fields that the damage helpers reach. Only archives of our own writer
// are walked: no ZIP64, no multi-disk, no archive comment.
std::uint32_t get_u32(const std::string& b, std::size_t at) {
  // ZIP fields are little-endian. Each byte passes through unsigned char so that values from 0x80
  // up are not sign-extended into the higher bytes.
  if (at + 4 > b.size()) throw std::runtime_error("archive truncated");
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t get_u16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("archive truncated");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
// The offset is not checked, unlike in the getters. Offsets built on find_headers are within the
// archive, as it has already read up to the end of both headers' fixed fields, or nearly so.
void put_u16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

struct Headers {
  std::size_t central;  // offset of the central directory record
  std::size_t local;    // offset of the local header
  std::size_t data;     // offset of the entry's data
};

constexpr std::uint32_t eocd_signature = 0x06054b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;

Headers find_headers(const std::string& archive, std::string_view name) {
  if (archive.size() < 22) throw std::runtime_error("archive too short");
  // Without an archive comment the end record is exactly the last 22 bytes, so no search for it is
  // needed.
  std::size_t eocd = archive.size() - 22;
  if (get_u32(archive, eocd) != eocd_signature) throw std::runtime_error("archive has a comment or no end record");
  std::size_t count = get_u16(archive, eocd + 10);
  std::size_t at = get_u32(archive, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (get_u32(archive, at) != central_signature) throw std::runtime_error("bad central directory");
    std::size_t name_len = get_u16(archive, at + 28);
    std::size_t extra_len = get_u16(archive, at + 30);
    std::size_t comment_len = get_u16(archive, at + 32);
    std::size_t local = get_u32(archive, at + 42);
    if (std::string_view(archive).substr(at + 46, name_len) == name) {
      if (get_u32(archive, local) != local_signature) throw std::runtime_error("bad local header");
      // The local header has 30 fixed bytes, then name and extra field. Its own lengths are used,
      // since the extra field may differ from the central one. For world.xml at offset 0 with no
      // extra field, the data begins at 30 + 9 = 39.
      std::size_t data = local + 30 + get_u16(archive, local + 26) + get_u16(archive, local + 28);
      return Headers{at, local, data};
    }
    // A central record is 46 fixed bytes followed by three variable parts; the next record starts
    // right behind them.
    at += 46 + name_len + extra_len + comment_len;
  }
  throw std::runtime_error("archive has no entry " + std::string(name));
}

}  // namespace

std::string make_save_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) fail("creating a buffer", &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    fail("opening a new archive", &error);
  }
  // zip_close gives up the archive's reference to the buffer; this extra one keeps the bytes alive
  // until the zip_source_free at the end.
  zip_source_keep(buffer);  // read back after the archive is closed

  // libzip holds raw pointers to these objects, so each has its own allocation: growing the vector
  // does not move them.
  std::vector<std::unique_ptr<DeflatedData>> deflated;  // read when the archive is closed
  for (const ZipEntry& entry : entries) {
    zip_source_t* data = nullptr;
    if (entry.method == ZipMethod::DeflatedInChunks) {
      const auto crc = static_cast<std::uint32_t>(
          crc32(0L, reinterpret_cast<const Bytef*>(entry.bytes.data()), static_cast<uInt>(entry.bytes.size())));
      deflated.push_back(std::make_unique<DeflatedData>(DeflatedData{deflate_in_chunks(entry.bytes), entry.bytes.size(), crc, 0}));
      data = zip_source_function(archive, DeflatedData::callback, deflated.back().get());
    } else {
      // The last argument 0 leaves ownership with the caller and nothing is copied, so the entries
      // must stay unchanged until zip_close.
      data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    }
    if (data == nullptr) fail("adding " + entry.name, zip_get_error(archive));
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds.
      zip_source_free(data);
      fail("adding " + entry.name, zip_get_error(archive));
    }
    auto i = static_cast<zip_uint64_t>(index);
    // The DOS date 0x0021 is year 0 from 1980, month 1, day 1. A fixed time keeps the clock out of
    // the archive bytes.
    if (zip_set_file_compression(archive, i, method_code(entry.method), 6) != 0 ||
        zip_file_set_dostime(archive, i, 0, 0x0021, 0) != 0) {
      fail("setting up " + entry.name, zip_get_error(archive));
    }
  }
  if (zip_close(archive) != 0) {
    // The message is copied first, because zip_discard frees the archive together with its error.
    // A failed zip_close leaves the archive open, hence the discard.
    std::string text = std::string("closing the archive: ") + zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error(text);
  }
  std::string bytes = read_source(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string saved_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ZipEntry> written;
  for (const auto& [name, bytes] : entries) {
    // The limit is inclusive: 8388608 bytes go in chunks, 8388607 do not.
    written.push_back({name, bytes, bytes.size() >= (std::size_t{8} << 20) ? ZipMethod::DeflatedInChunks : ZipMethod::Deflated});
  }
  return make_save_zip(written);
}

std::filesystem::path write_save_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  return write_bytes(path, make_save_zip(entries));
}

std::filesystem::path write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the stream, so a write that fails only at that point is
  // reported too.
  out.close();
  if (!out) throw std::runtime_error("could not write " + path.string());
  return path;
}

void corrupt_entry_data(std::string& archive, std::string_view entry_name, std::size_t offset) {
  Headers h = find_headers(archive, entry_name);
  // The limit is the compressed size from the central record. An entry with no data therefore
  // throws even at offset 0.
  if (offset >= get_u32(archive, h.central + 20)) throw std::runtime_error("offset beyond the entry's data");
  archive[h.data + offset] = static_cast<char>(archive[h.data + offset] ^ 0x10);
}

void set_entry_method(std::string& archive, std::string_view entry_name, std::uint16_t method) {
  Headers h = find_headers(archive, entry_name);
  // The same field lies two bytes further on in the central record, which has an additional
  // version field in front. The data itself stays as it was.
  put_u16(archive, h.local + 8, method);
  put_u16(archive, h.central + 10, method);
}

void set_declared_size(std::string& archive, std::string_view entry_name, std::uint32_t size) {
  Headers h = find_headers(archive, entry_name);
  put_u32(archive, h.local + 22, size);
  put_u32(archive, h.central + 24, size);
}

void mark_entry_encrypted(std::string& archive, std::string_view entry_name) {
  Headers h = find_headers(archive, entry_name);
  // Only bit 0 of the flags is set and the others are kept; the data is not encrypted.
  put_u16(archive, h.local + 6, static_cast<std::uint16_t>(get_u16(archive, h.local + 6) | 0x0001));
  put_u16(archive, h.central + 8, static_cast<std::uint16_t>(get_u16(archive, h.central + 8) | 0x0001));
}

void damage_local_header(std::string& archive, std::string_view entry_name) {
  Headers h = find_headers(archive, entry_name);
  // The local header stays intact, but find_headers follows this offset, so a later damage call on
  // the same entry throws. Other entries can still be reached.
  put_u32(archive, h.central + 42, static_cast<std::uint32_t>(archive.size() + 4096));
}

}  // namespace stationeers::testing
