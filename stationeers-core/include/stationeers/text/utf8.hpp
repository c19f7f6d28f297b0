#pragma once

// UTF-8 checks and repair: what every layer needs of text encoding (the XML
// readers, the JSON answers, paths in error texts, the shell), kept apart from
// any one format.

#include <cstddef>
#include <string>
#include <string_view>

namespace stationeers {

bool is_valid_utf8(std::string_view bytes);
// The bytes with every invalid UTF-8 sequence replaced by U+FFFD, one per
// maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);
// Length of the longest valid UTF-8 prefix of the bytes.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 sequence at the front of non-empty bytes: its length when well
// formed (with its code point), otherwise the length of the maximal invalid
// subpart (never 0).
struct Utf8Sequence {
  std::size_t length = 0;
  bool valid = false;
  char32_t code_point = 0;  // when valid
};
Utf8Sequence front_utf8_sequence(std::string_view bytes);

}  // namespace stationeers
