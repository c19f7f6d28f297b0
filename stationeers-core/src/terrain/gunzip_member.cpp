#include "terrain/gunzip_member.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace stationeers::detail {

namespace {

Unexpected<GunzipError> damaged(const char* message) {
  return unexpected(GunzipError{GunzipError::Kind::Damaged, message});
}

}  // namespace

std::string to_string(const GunzipError& error) {
  switch (error.kind) {
    case GunzipError::Kind::Damaged:
      return error.message;
    case GunzipError::Kind::AboveLimit:
      return "decompressed size above " + std::to_string(error.bytes) + " bytes";
    case GunzipError::Kind::OverBudget:
      return over_budget_text(error.bytes);
  }
  return {};
}

Result<std::string, GunzipError> gunzip_member(std::string_view compressed, std::size_t limit, MemoryBudget* budget) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return damaged("inflateInit2 failed");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  // The trailer's size field (the size modulo 2^32) is only a hint: start from
  // it when it is believable (Deflate expands at most about 1032 times),
  // otherwise from 1 MiB or what the input could expand to, and grow as needed.
  const std::size_t most = compressed.size() * 1032 + 1;
  std::size_t capacity = std::min(std::size_t{1} << 20, most);
  if (compressed.size() >= 18) {
    const auto* tail = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
    const std::size_t hinted = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (static_cast<std::size_t>(tail[3]) << 24);
    if (hinted <= most) capacity = std::max(capacity, hinted);
  }
  capacity = std::min(capacity, limit);

  // What the output holds is taken from the budget before it is allocated,
  // and given back on every failure.
  struct Charge {
    MemoryBudget* budget;
    std::uint64_t held = 0;
    bool grow_to(std::uint64_t size) {
      if (budget == nullptr || size <= held) return true;
      if (!budget->take(size - held)) return false;
      held = size;
      return true;
    }
    ~Charge() {
      if (budget != nullptr) budget->give(held);
    }
  } charge{budget};
  const auto refuse = [&] { return unexpected(GunzipError{GunzipError::Kind::OverBudget, {}, budget->total()}); };

  std::string out;
  if (!charge.grow_to(capacity)) return refuse();
  out.resize(capacity);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  std::size_t in_left = compressed.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      // Full: grow, unless the limit is reached and the stream still goes on.
      if (out.size() >= limit) {
        unsigned char probe = 0;
        z.next_out = &probe;
        z.avail_out = 1;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END && z.avail_out == 1) break;
        return unexpected(GunzipError{GunzipError::Kind::AboveLimit, {}, limit});
      }
      const std::size_t grown = std::min(limit, std::max(out.size() * 2, std::size_t{1} << 20));
      if (!charge.grow_to(grown)) return refuse();
      out.resize(grown);
    }
    const auto in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    const auto out_chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    z.avail_in = in_chunk;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = out_chunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    produced += out_chunk - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && in_left == 0) return damaged("unexpected end of file");
    if (status == Z_BUF_ERROR) continue;
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    return damaged(z.msg != nullptr ? z.msg : "corrupt gzip stream");
  }
  out.resize(produced);
  // The output's size stays taken, for the caller to give back.
  charge.held -= std::min<std::uint64_t>(charge.held, produced);
  return out;
}

}  // namespace stationeers::detail
