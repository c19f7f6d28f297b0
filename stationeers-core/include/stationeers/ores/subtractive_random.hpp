#pragma once

// The game's random generator for ore veins: the subtractive generator of
// .NET Framework's System.Random (after Knuth), seeded the same way and
// drawing the same numbers. The vein replay seeds one per chunk and draws
// from it four times per placement attempt, so the draws are defined here,
// where the replay's loop can inline them.

#include <cstdint>

namespace stationeers {

class SubtractiveRandom {
 public:
  explicit SubtractiveRandom(std::int32_t seed);

  // 0 to 2147483646.
  std::int32_t next_raw() {
    if (++cursor_ >= 56) cursor_ = 1;
    if (++lag_cursor_ >= 56) lag_cursor_ = 1;
    std::int32_t value = wrap_sub(seeds_[cursor_], seeds_[lag_cursor_]);
    if (value == kMBig) --value;
    value = wrap_add(value, (value >> 31) & kMBig);  // kMBig when negative, without a branch
    seeds_[cursor_] = value;
    return value;
  }

  // [0, 1): the raw value times 1/2147483647, a product, not a quotient.
  double sample() { return next_raw() * (1.0 / 2147483647.0); }

 private:
  static constexpr std::int32_t kMBig = 2147483647;

  // Signed 32-bit arithmetic that wraps, as the game's does.
  static std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }
  static std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  }

  std::int32_t seeds_[56];  // entries 1 to 55 in use
  int cursor_ = 0;
  int lag_cursor_ = 21;
};

}  // namespace stationeers
