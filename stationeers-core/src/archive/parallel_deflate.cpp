#include "archive/parallel_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <tbb/parallel_for.h>

namespace stationeers::detail {

namespace {

constexpr std::size_t kWindowBytes = std::size_t{1} << 15;
constexpr int kMemoryLevel = 9;

struct Chunk {
  std::string data;
  std::uint32_t crc = 0;
  int error = Z_OK;
};

// Deflates bytes[begin, end) primed with the window before `begin`; the last
// chunk finishes the stream, the others end with a sync flush.
void deflate_chunk(std::string_view bytes, std::size_t begin, std::size_t end, int level, Chunk& chunk) {
  z_stream stream{};
  chunk.error = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (chunk.error != Z_OK) return;
  if (begin > 0) {
    const std::size_t from = begin > kWindowBytes ? begin - kWindowBytes : 0;
    chunk.error = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(bytes.data() + from),
                                       static_cast<uInt>(begin - from));
  }
  const bool last = end == bytes.size();
  if (chunk.error == Z_OK) {
    const std::size_t length = end - begin;
    chunk.data.resize(deflateBound(&stream, static_cast<uLong>(length)) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + begin));
    stream.avail_in = static_cast<uInt>(length);
    std::size_t produced = 0;
    for (;;) {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data.data() + produced);
      stream.avail_out = static_cast<uInt>(chunk.data.size() - produced);
      const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      produced = chunk.data.size() - stream.avail_out;
      if (status == Z_STREAM_ERROR) {
        chunk.error = status;
        break;
      }
      const bool done = last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
      if (done) break;
      chunk.data.resize(chunk.data.size() * 2);  // more output pending: give it room
    }
    chunk.data.resize(produced);
    chunk.crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + begin), static_cast<uInt>(length)));
  }
  deflateEnd(&stream);
}

}  // namespace

Result<DeflatedBytes, std::string> deflate_raw(std::string_view bytes, int level, std::size_t chunk_bytes) {
  chunk_bytes = std::clamp<std::size_t>(chunk_bytes, 1, std::size_t{1} << 30);
  const std::size_t count = std::max<std::size_t>(1, (bytes.size() + chunk_bytes - 1) / chunk_bytes);
  std::vector<Chunk> chunks(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    const std::size_t begin = i * chunk_bytes;
    const std::size_t end = std::min(bytes.size(), begin + chunk_bytes);
    deflate_chunk(bytes, begin, end, level, chunks[i]);
  });

  DeflatedBytes out;
  std::size_t total = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.error != Z_OK) return unexpected(std::string("deflate: ") + zError(chunk.error));
    total += chunk.data.size();
  }
  out.data.reserve(total);
  for (std::size_t i = 0; i < count; ++i) {
    out.data += chunks[i].data;
    const std::size_t begin = i * chunk_bytes;
    const std::size_t length = std::min(bytes.size(), begin + chunk_bytes) - begin;
    out.crc = i == 0 ? chunks[i].crc
                     : static_cast<std::uint32_t>(crc32_combine(out.crc, chunks[i].crc, static_cast<z_off_t>(length)));
  }
  return out;
}

}  // namespace stationeers::detail
