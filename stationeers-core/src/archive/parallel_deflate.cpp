#include "archive/parallel_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace stationeers::detail {

namespace {

constexpr std::size_t kWindowBytes = std::size_t{1} << 15;
constexpr int kMemoryLevel = 9;

// One chunk's compressed bytes, in a buffer that is reused from chunk to
// chunk and never cleared: only the part deflate writes is touched.
struct ChunkOutput {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;
  std::uint32_t crc = 0;
  int error = Z_OK;

  void reserve(std::size_t bytes) {
    if (bytes <= capacity) return;
    data = std::make_unique_for_overwrite<char[]>(bytes);
    capacity = bytes;
  }
};

// Deflates data[0, size) primed with `dictionary`; the last chunk finishes the
// stream, the others end with a sync flush.
void deflate_chunk(const char* dictionary, std::size_t dictionary_size, const char* data, std::size_t size, bool last,
                   int level, ChunkOutput& out) {
  out.size = 0;
  z_stream stream{};
  out.error = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (out.error != Z_OK) return;
  if (dictionary_size > 0) {
    out.error = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary),
                                     static_cast<uInt>(dictionary_size));
  }
  if (out.error == Z_OK) {
    out.reserve(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream.next_out = reinterpret_cast<Bytef*>(out.data.get() + out.size);
      stream.avail_out = static_cast<uInt>(out.capacity - out.size);
      const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      out.size = out.capacity - stream.avail_out;
      if (status == Z_STREAM_ERROR) {
        out.error = status;
        break;
      }
      const bool done = last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
      if (done) break;
      // More output pending: give it room, keeping what is there.
      auto grown = std::make_unique_for_overwrite<char[]>(out.capacity * 2);
      std::memcpy(grown.get(), out.data.get(), out.size);
      out.data = std::move(grown);
      out.capacity *= 2;
    }
    out.crc = static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
  }
  deflateEnd(&stream);
}

}  // namespace

std::string to_string(const DeflateError& error) { return std::string("deflate: ") + zError(error.zlib_code); }

Result<DeflatedBytes, DeflateError> deflate_raw(std::string_view bytes, int level, std::size_t chunk_bytes) {
  chunk_bytes = std::clamp<std::size_t>(chunk_bytes, 1, std::size_t{1} << 30);
  const std::size_t count = std::max<std::size_t>(1, (bytes.size() + chunk_bytes - 1) / chunk_bytes);
  std::vector<ChunkOutput> chunks(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    const std::size_t begin = i * chunk_bytes;
    const std::size_t end = std::min(bytes.size(), begin + chunk_bytes);
    const std::size_t from = begin > kWindowBytes ? begin - kWindowBytes : 0;
    deflate_chunk(bytes.data() + from, begin - from, bytes.data() + begin, end - begin, end == bytes.size(), level,
                  chunks[i]);
  });

  DeflatedBytes out;
  std::size_t total = 0;
  for (const ChunkOutput& chunk : chunks) {
    if (chunk.error != Z_OK) return unexpected(DeflateError{chunk.error});
    total += chunk.size;
  }
  out.data.reserve(total);
  for (std::size_t i = 0; i < count; ++i) {
    out.data.append(chunks[i].data.get(), chunks[i].size);
    const std::size_t begin = i * chunk_bytes;
    const std::size_t length = std::min(bytes.size(), begin + chunk_bytes) - begin;
    out.crc = i == 0 ? chunks[i].crc
                     : static_cast<std::uint32_t>(crc32_combine(out.crc, chunks[i].crc, static_cast<z_off_t>(length)));
  }
  return out;
}

// A chunk of a streamed input: its dictionary and data side by side, and what
// compressing it gave.
struct StreamedDeflate::Chunk {
  std::unique_ptr<char[]> input;  // kWindowBytes for the dictionary, then the data
  std::size_t dictionary = 0;     // the dictionary's bytes, just before the data
  std::size_t length = 0;         // the data's bytes
  bool last = false;
  ChunkOutput output;
  std::size_t given = 0;  // compressed bytes read out already
  std::atomic<bool> done{false};
  tbb::task_group task;

  char* data() { return input.get() + kWindowBytes; }
};

StreamedDeflate::StreamedDeflate(ByteSource& input, int level, std::size_t chunk_bytes, std::size_t max_chunks)
    : input_(input), level_(level), chunk_bytes_(std::clamp<std::size_t>(chunk_bytes, 1, std::size_t{1} << 30)) {
  if (max_chunks == 0) max_chunks = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) + 2;
  max_chunks = std::max<std::size_t>(max_chunks, 1);
  tail_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
  // Every chunk's buffers are taken here, so that how many are taken does not
  // hang on the pace of the pool (memory that runs out does so at the same
  // point of every run). A buffer's pages are touched only as it is written,
  // and the buffers given back last are taken again first.
  const std::size_t output_bytes = deflateBound(nullptr, static_cast<uLong>(chunk_bytes_)) + 64;
  spare_.reserve(max_chunks);
  for (std::size_t k = 0; k < max_chunks; ++k) {
    auto chunk = std::make_unique<Chunk>();
    chunk->input = std::make_unique_for_overwrite<char[]>(kWindowBytes + chunk_bytes_);
    chunk->output.reserve(output_bytes);
    spare_.push_back(std::move(chunk));
  }
}

StreamedDeflate::~StreamedDeflate() {
  for (const auto& chunk : busy_) {
    // What a chunk threw is its reader's to know; here it is only waited for.
    try {
      chunk->task.wait();
    } catch (...) {
    }
  }
}

// Reads the next chunk of the input into `chunk` and sets it to be compressed.
void StreamedDeflate::fill(Chunk& chunk) {
  chunk.length = 0;
  if (have_next_byte_) {
    chunk.data()[chunk.length++] = next_byte_;
    have_next_byte_ = false;
  }
  bool ended = false;
  while (chunk.length < chunk_bytes_) {
    const std::size_t n = input_.read(chunk.data() + chunk.length, chunk_bytes_ - chunk.length);
    if (n == 0) {
      ended = true;
      break;
    }
    chunk.length += n;
  }
  // Whether this chunk finishes the stream shows only once the input has no
  // byte after it.
  if (!ended) {
    ended = input_.read(&next_byte_, 1) == 0;
    have_next_byte_ = !ended;
  }
  chunk.last = ended;
  input_ended_ = ended;
  chunk.dictionary = tail_size_;
  std::memcpy(chunk.data() - tail_size_, tail_.get(), tail_size_);
  // The last kWindowBytes read become the next chunk's dictionary.
  if (chunk.length >= kWindowBytes) {
    std::memcpy(tail_.get(), chunk.data() + chunk.length - kWindowBytes, kWindowBytes);
    tail_size_ = kWindowBytes;
  } else {
    const std::size_t keep = std::min(tail_size_, kWindowBytes - chunk.length);
    std::memmove(tail_.get(), tail_.get() + tail_size_ - keep, keep);
    std::memcpy(tail_.get() + keep, chunk.data(), chunk.length);
    tail_size_ = keep + chunk.length;
  }
  input_size_ += chunk.length;
  chunk.given = 0;
  chunk.done.store(false, std::memory_order_relaxed);
  const int level = level_;
  chunk.task.run([&chunk, level] {
    deflate_chunk(chunk.data() - chunk.dictionary, chunk.dictionary, chunk.data(), chunk.length, chunk.last, level,
                  chunk.output);
    chunk.done.store(true, std::memory_order_release);
  });
}

// The first busy chunk has been read out: its CRC joins the input's, and its
// buffers serve again.
void StreamedDeflate::finish_head() {
  Chunk& chunk = *busy_.front();
  crc_ = !any_given_ ? chunk.output.crc
                     : static_cast<std::uint32_t>(
                           crc32_combine(crc_, chunk.output.crc, static_cast<z_off_t>(chunk.length)));
  any_given_ = true;
  spare_.push_back(std::move(busy_.front()));
  busy_.pop_front();
}

std::size_t StreamedDeflate::read(char* buffer, std::size_t size) {
  std::size_t out = 0;
  while (out < size && !failure_) {
    if (!busy_.empty()) {
      Chunk& head = *busy_.front();
      if (head.done.load(std::memory_order_acquire)) {
        head.task.wait();  // returns at once; rethrows what the chunk threw
        if (head.output.error != Z_OK) {
          failure_ = DeflateError{head.output.error};
          break;
        }
        const std::size_t n = std::min(size - out, head.output.size - head.given);
        std::memcpy(buffer + out, head.output.data.get() + head.given, n);
        head.given += n;
        out += n;
        if (head.given == head.output.size) finish_head();
        continue;
      }
    }
    // Keep the pool busy: read the next chunk while there is room for one.
    // The buffers given back last are taken first, so that as few as the
    // pace of the input needs are ever touched.
    if (!input_ended_ && !spare_.empty()) {
      busy_.push_back(std::move(spare_.back()));
      spare_.pop_back();
      fill(*busy_.back());
      continue;
    }
    if (busy_.empty() || out > 0) break;
    busy_.front()->task.wait();
  }
  return out;
}

void DeflatedSpool::append(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t used = static_cast<std::size_t>(size_ % kBlockBytes);
    if (used == 0 && size_ / kBlockBytes == blocks_.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    }
    const std::size_t n = std::min(size, kBlockBytes - used);
    std::memcpy(blocks_.back().get() + used, data, n);
    data += n;
    size -= n;
    size_ += n;
  }
}

void DeflatedSpool::assign(std::string stream) {
  blocks_.clear();
  assigned_ = std::move(stream);
  size_ = assigned_.size();
}

std::size_t DeflatedSpool::copy(std::uint64_t at, char* buffer, std::size_t size) const {
  if (!assigned_.empty()) {
    if (at >= size_) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - at));
    std::memcpy(buffer, assigned_.data() + at, n);
    return n;
  }
  std::size_t out = 0;
  while (out < size && at < size_) {
    const std::size_t block = static_cast<std::size_t>(at / kBlockBytes);
    const std::size_t from = static_cast<std::size_t>(at % kBlockBytes);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - out, kBlockBytes - from, size_ - at}));
    std::memcpy(buffer + out, blocks_[block].get() + from, n);
    out += n;
    at += n;
  }
  return out;
}

}  // namespace stationeers::detail
