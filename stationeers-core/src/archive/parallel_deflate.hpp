#pragma once

// Raw Deflate of one large entry on all cores. A save's world.xml is hundreds
// of megabytes and Deflate is the slowest step of saving, so big inputs are cut
// into chunks compressed in parallel; each chunk is primed with the 32 KiB
// before it as its dictionary and ends on a byte boundary (a sync flush), so
// the chunks joined in order are one valid Deflate stream, read by any
// inflater. An input of one chunk gives exactly zlib's one-call stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stationeers/result.hpp"

namespace stationeers::detail {

struct DeflatedBytes {
  std::string data;        // raw Deflate, no zlib or gzip wrapper
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
};

inline constexpr std::size_t kDeflateChunkBytes = std::size_t{4} << 20;

// The zlib settings of the ZIP writer: window 15, memory level 9.
Result<DeflatedBytes, std::string> deflate_raw(std::string_view bytes, int level,
                                               std::size_t chunk_bytes = kDeflateChunkBytes);

}  // namespace stationeers::detail
