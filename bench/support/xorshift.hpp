#pragma once

// The generators' random numbers: xorshift64 from a fixed seed, so every run
// generates the same document. Header-only, like the rest of bench/support.

#include <cstdint>

namespace quillmoor::bench {

// Each number is the state shifted right by `kDropBits`, cut to 32 bits.
template <int kDropBits>
class XorShift {
 public:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> kDropBits);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  bool chance(std::uint32_t percent) { return below(100) < percent; }
  double unit() { return next() / 4294967296.0; }  // [0, 1)

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace quillmoor::bench
