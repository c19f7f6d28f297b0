#pragma once

// Decoding rules shared by every reader of the game's XML: unescaping of text
// runs, the two trims and the number grammars.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stationeers/result.hpp"
#include "stationeers/text/utf8.hpp"

namespace stationeers::xml {

// The UTF-8 helpers live in text/utf8.hpp; these names stay for the readers.
using stationeers::is_valid_utf8;
using stationeers::lossy_utf8;

// A text run decoded: the bytes must be valid UTF-8; the five predefined entities
// and decimal or hexadecimal character references are replaced. The error text
// is the reason ("invalid UTF-8 ...", "unknown entity ...", ...).
Result<std::string, std::string> unescape(std::string_view text);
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
