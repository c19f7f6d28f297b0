/*
 * Fills the 55 working slots of a subtractive generator from one seed, leaving slot 0 at zero. The
 * arithmetic wraps, and the order of steps fixes the later sequence.
 */
#include "stationeers/ores/subtractive_random.hpp"

#include <array>
#include <limits>

namespace stationeers {

namespace {

constexpr std::int32_t kMSeed = 161803398;

// The seeding loops' index sequences, worked out once.
constexpr std::array<std::uint8_t, 55> kSpreadIndex = [] {
  std::array<std::uint8_t, 55> table{};
  // Gives 21, 42, 8 and so on; 21 and 55 share no factor, so slots 1 to 54 are each hit once.
  for (int i = 1; i < 55; ++i) table[i] = static_cast<std::uint8_t>((21 * i) % 55);
  return table;
}();
constexpr std::array<std::uint8_t, 56> kMixIndex = [] {
  std::array<std::uint8_t, 56> table{};
  for (int i = 1; i < 56; ++i) table[i] = static_cast<std::uint8_t>(1 + (i + 30) % 55);
  return table;
}();

}  // namespace

SubtractiveRandom::SubtractiveRandom(std::int32_t seed) {
  seeds_[0] = 0;
  // The smallest integer has no positive counterpart, so kMBig stands in. Seeds 5 and -5 give the
  // same state.
  const std::int32_t subtraction =
      seed == std::numeric_limits<std::int32_t>::min() ? kMBig : (seed < 0 ? -seed : seed);
  std::int32_t mj = wrap_sub(kMSeed, subtraction);
  seeds_[55] = mj;
  std::int32_t mk = 1;
  for (int i = 1; i < 55; ++i) {
    const int ii = kSpreadIndex[i];
    seeds_[ii] = mk;
    mk = wrap_sub(mj, mk);
    if (mk < 0) mk = wrap_add(mk, kMBig);
    mj = seeds_[ii];
  }
  for (int pass = 1; pass < 5; ++pass) {
    for (int i = 1; i < 56; ++i) {
      // Works in place: slot 25 subtracts slot 1, already changed in this pass.
      seeds_[i] = wrap_sub(seeds_[i], seeds_[kMixIndex[i]]);
      if (seeds_[i] < 0) seeds_[i] = wrap_add(seeds_[i], kMBig);
    }
  }
}

}  // namespace stationeers
