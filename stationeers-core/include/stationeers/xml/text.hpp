#pragma once

// Decoding rules shared by every reader of the game's XML: unescaping of text
// runs, the two trims and the number grammars.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stationeers/result.hpp"
#include "stationeers/text/utf8.hpp"

namespace stationeers::xml {

// The UTF-8 helpers live in text/utf8.hpp; these names stay for the readers.
using stationeers::is_valid_utf8;
using stationeers::lossy_utf8;

// Why a text run does not decode. A byte is an offset from the run's start; a
// body is what stands between '&' and ';', cut short as the text shows it (the
// next ';' may be far away).
struct InvalidUtf8 {
  std::size_t byte;  // where the valid prefix ends
};
struct UnclosedReference {
  std::size_t byte;  // of the '&'
};
struct InvalidCharacterReference {
  std::string body;
};
struct UnknownEntity {
  std::string body;
};
using UnescapeError = std::variant<InvalidUtf8, UnclosedReference, InvalidCharacterReference, UnknownEntity>;
// The reason as the readers show it ("invalid UTF-8 ...", "unknown entity ...", ...).
std::string to_string(const UnescapeError& error);

// A text run decoded: the bytes must be valid UTF-8; the five predefined entities
// and decimal or hexadecimal character references are replaced.
Result<std::string, UnescapeError> unescape(std::string_view text);
// The same, but a failure gives the empty text, as the world and recipe readers want.
std::string unescape_or_empty(std::string_view text);

// Space, tab, CR, LF at both ends (the reader's own trim).
std::string_view trim_xml_space(std::string_view text);
// Characters with the Unicode White_Space property at both ends (valid UTF-8 input).
std::string_view trim_unicode_white_space(std::string_view text);

// Number grammars over the whole text; nothing may precede or follow.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

}  // namespace stationeers::xml
