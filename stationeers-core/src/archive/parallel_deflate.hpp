#pragma once

// Raw Deflate of one large entry on all cores. A save's world.xml is hundreds
// of megabytes and Deflate is the slowest step of saving, so big inputs are cut
// into chunks compressed in parallel; each chunk is primed with the 32 KiB
// before it as its dictionary and ends on a byte boundary (a sync flush), so
// the chunks joined in order are one valid Deflate stream, read by any
// inflater. An input of one chunk gives exactly zlib's one-call stream.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/save_thresholds.hpp"  // kDeflateChunkBytes
#include "stationeers/byte_source.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

struct DeflatedBytes {
  std::string data;        // raw Deflate, no zlib or gzip wrapper
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
};

// A zlib call of the Deflate that failed, by the code it gave.
struct DeflateError {
  int zlib_code;
};
// "deflate: " and zlib's text for the code.
std::string to_string(const DeflateError& error);

// The zlib settings of the ZIP writer: window 15, memory level 9.
Result<DeflatedBytes, DeflateError> deflate_raw(std::string_view bytes, int level,
                                                std::size_t chunk_bytes = kDeflateChunkBytes);

// The stream deflate_raw gives for the whole input, made while the input is
// read: the chunks are cut at the same offsets and primed with the same
// dictionaries, compressed on the worker pool while the next ones are read,
// and given back in order. At most `max_chunks` chunks are held at once (each
// its input and its output), so memory does not grow with the input.
class StreamedDeflate {
 public:
  // 0 chunks: as many as the pool has threads, and two more, so that one is
  // read while the others are compressed and given back.
  StreamedDeflate(ByteSource& input, int level, std::size_t chunk_bytes = kDeflateChunkBytes,
                  std::size_t max_chunks = 0);
  // Waits for the chunks still being compressed.
  ~StreamedDeflate();
  StreamedDeflate(const StreamedDeflate&) = delete;
  StreamedDeflate& operator=(const StreamedDeflate&) = delete;

  // Up to `size` next bytes of the stream: 0 at its end, or once it failed
  // (failure() tells why; an input that ended early is its owner's to tell).
  // Memory that runs out while a chunk is compressed is thrown here.
  std::size_t read(char* buffer, std::size_t size);
  const std::optional<DeflateError>& failure() const { return failure_; }
  // Once read() has given 0 without a failure: the input's size and CRC-32.
  std::uint64_t input_size() const { return input_size_; }
  std::uint32_t crc() const { return crc_; }

 private:
  struct Chunk;

  void fill(Chunk& chunk);
  void finish_head();

  ByteSource& input_;
  int level_;
  std::size_t chunk_bytes_;
  std::deque<std::unique_ptr<Chunk>> busy_;    // read, in input order; the first is given back next
  std::vector<std::unique_ptr<Chunk>> spare_;  // given back: the last one is taken again first
  bool input_ended_ = false;
  // The byte read to tell whether the chunk before it was the last.
  char next_byte_ = 0;
  bool have_next_byte_ = false;
  // The last bytes of the input read so far: the next chunk's dictionary.
  std::unique_ptr<char[]> tail_;
  std::size_t tail_size_ = 0;
  std::uint64_t input_size_ = 0;
  std::uint32_t crc_ = 0;
  bool any_given_ = false;
  std::optional<DeflateError> failure_;
};

// A Deflate stream held in memory, in blocks taken as it grows (what is held
// is never moved), and what an entry's headers record of it.
class DeflatedSpool {
 public:
  void append(const char* data, std::size_t size);
  // The whole stream at once, kept as it is (nothing appended before or after).
  void assign(std::string stream);
  // Up to `size` bytes of the stream from offset `at` into `buffer`.
  std::size_t copy(std::uint64_t at, char* buffer, std::size_t size) const;
  std::uint64_t size() const { return size_; }

  std::uint64_t input_size = 0;  // of the bytes deflated
  std::uint32_t crc = 0;         // their CRC-32
  std::optional<DeflateError> failure;  // why the Deflate failed, if it did

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::string assigned_;
  std::uint64_t size_ = 0;
};

}  // namespace stationeers::detail
