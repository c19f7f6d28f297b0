/*
 * Checks, decodes, encodes and repairs UTF-8 held in byte strings. One scanner judges the sequence
 * at a position and says how many bytes to step over; the prefix check, the front decoder and the
 * lossy copy rely on it. Decoding runs only on sequences the scanner accepted, so it makes no
 * checks of its own.
 */
#include "stationeers/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace stationeers {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;
  bool valid;
};

// Needs n >= 1, as the lead byte is read at once. For a malformed sequence, length counts the
// bytes before the first one that does not fit, and is at least 1: E2 82 41 gives {2, false},
// leaving 41 to be scanned afresh.
Sequence scan_sequence(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t continuation = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2;
    low = 0xA0;  // below: overlong
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2;
    high = 0x9F;  // above: surrogates
  } else if (lead == 0xF0) {
    continuation = 3;
    low = 0x90;  // below: overlong
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3;
    high = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {1, false};  // stray continuation byte, C0, C1, F5..FF
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (i >= n || p[i] < low || p[i] > high) return {i, false};
    // The lead narrows the range of the first continuation byte only.
    low = 0x80;
    high = 0xBF;
  }
  return {continuation + 1, true};
}

char32_t decode_sequence(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Game files are mostly ASCII: step over eight such bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // Eight-byte steps may land exactly on the end, where p[i] must not be read.
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = scan_sequence(p + i, n - i);
    if (!s.valid) return i;
    i += s.length;
  }
  return n;
}

// The input must not be empty. A malformed sequence gives code point 0, as a real NUL does, so
// only the validity flag tells them apart.
Utf8Sequence front_utf8_sequence(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const Sequence s = scan_sequence(p, bytes.size());
  return {s.length, s.valid, s.valid ? decode_sequence(p, s.length) : char32_t{0}};
}

// Expects a Unicode scalar value and does not check for one. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// Each malformed run gives one replacement character: E2 82 41 becomes EF BF BD 41.
std::string lossy_utf8(std::string_view bytes) {
  std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    out.append(bytes.data() + i, valid);
    i += valid;
    if (i >= bytes.size()) break;
    const Sequence s = scan_sequence(p + i, bytes.size() - i);
    out.append(kReplacement);
    i += s.length;
    // The scanner never reports more bytes than it was given, so i is at most the size and substr
    // cannot throw.
    valid = valid_utf8_prefix(bytes.substr(i));
  }
  return out;
}

}  // namespace stationeers
