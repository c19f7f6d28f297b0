#include "stationeers/xml/text.hpp"

#include <algorithm>
#include <charconv>  // from_chars: locale-free, correctly rounded
#include <cstring>
#include <limits>
#include <variant>

namespace stationeers::xml {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_unicode_white_space(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Entity names and references in error texts are shown cut short: the name runs
// to the next ';', which may be far away.
std::string shown(std::string_view text) {
  constexpr std::size_t kLimit = 40;
  if (text.size() <= kLimit) return std::string(text);
  std::size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// The value of a character reference body ("#65", "#x41"), or 0 when it is not
// a Unicode scalar value (0 itself is refused as well).
char32_t character_reference(std::string_view body) {
  std::string_view digits = body.substr(1);
  int base = 10;
  if (!digits.empty() && digits.front() == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    value = value * static_cast<std::uint32_t>(base) + d;
    if (value > 0x10FFFF) return 0;  // also keeps the sum from wrapping
  }
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return value;
}

template <class Int>
std::optional<Int> parse_integer(std::string_view text, bool allow_minus) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    digits.remove_prefix(1);
  }
  if (!all_digits(digits)) return std::nullopt;
  // from_chars takes a '-' but not a '+'.
  std::string_view number = text.front() == '+' ? digits : text;
  Int value{};
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Checks the decimal grammar (sign already removed): digits, an optional point
// with digits on at least one side, an optional exponent. Fills `exponent_start`
// with the index of 'e'/'E' or the size when there is none.
bool is_decimal_number(std::string_view text, std::size_t& exponent_start) {
  std::size_t i = 0;
  std::size_t integer_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++fraction_digits;
  }
  if (integer_digits + fraction_digits == 0) return false;
  exponent_start = i;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return all_digits(text.substr(i));
}

// For a decimal that from_chars finds out of range: true when its magnitude is
// above the type's range (so it becomes infinity), false when below (zero).
// Only the order of magnitude matters, since the range is never missed narrowly
// in the other direction.
bool is_too_large(std::string_view text, std::size_t exponent_start) {
  const std::string_view mantissa = text.substr(0, exponent_start);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  // Order of magnitude of the first non-zero digit, relative to the point.
  std::int64_t magnitude = 0;
  bool nonzero = false;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.' || mantissa[i] == '0') continue;
    magnitude = i < point ? static_cast<std::int64_t>(point - i)
                          : -static_cast<std::int64_t>(i - point) + 1;
    nonzero = true;
    break;
  }
  if (!nonzero) return false;
  std::int64_t exponent = 0;
  if (exponent_start < text.size()) {
    std::string_view e = text.substr(exponent_start + 1);
    bool negative = false;
    if (e.front() == '+' || e.front() == '-') {
      negative = e.front() == '-';
      e.remove_prefix(1);
    }
    for (char c : e) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1'000'000'000) break;  // far beyond any range: saturate
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

template <class Float>
std::optional<Float> parse_float(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<Float>::infinity()
                    : std::numeric_limits<Float>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<Float>::quiet_NaN();
  std::size_t exponent_start = 0;
  if (!is_decimal_number(body, exponent_start)) return std::nullopt;
  Float value{};
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = is_too_large(body, exponent_start) ? std::numeric_limits<Float>::infinity() : Float(0);
  } else if (ec != std::errc{} || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::string to_string(const UnescapeError& error) {
  struct Worded {
    std::string operator()(const InvalidUtf8& e) const {
      return "invalid UTF-8 at byte " + std::to_string(e.byte) + " of the text";
    }
    std::string operator()(const UnclosedReference& e) const {
      return "'&' without a closing ';' at byte " + std::to_string(e.byte) + " of the text";
    }
    std::string operator()(const InvalidCharacterReference& e) const {
      return "invalid character reference &" + e.body + ";";
    }
    std::string operator()(const UnknownEntity& e) const { return "unknown entity &" + e.body + ";"; }
  };
  return std::visit(Worded{}, error);
}

Result<std::string, UnescapeError> unescape(std::string_view text) {
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid != text.size()) return unexpected(UnescapeError{InvalidUtf8{valid}});
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);

  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(from, amp - from));
    const std::size_t semicolon = text.find(';', amp + 1);
    if (semicolon == std::string_view::npos) {
      return unexpected(UnescapeError{UnclosedReference{amp}});
    }
    const std::string_view body = text.substr(amp + 1, semicolon - amp - 1);
    if (body == "lt") {
      out.push_back('<');
    } else if (body == "gt") {
      out.push_back('>');
    } else if (body == "amp") {
      out.push_back('&');
    } else if (body == "apos") {
      out.push_back('\'');
    } else if (body == "quot") {
      out.push_back('"');
    } else if (!body.empty() && body.front() == '#') {
      const char32_t cp = character_reference(body);
      if (cp == 0) return unexpected(UnescapeError{InvalidCharacterReference{shown(body)}});
      append_utf8(out, cp);
    } else {
      return unexpected(UnescapeError{UnknownEntity{shown(body)}});
    }
    from = semicolon + 1;
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
  return out;
}

std::string unescape_or_empty(std::string_view text) {
  // Most texts the readers meet hold no reference: they are taken as they
  // stand, without a result to build and take apart for each.
  if (text.find('&') == std::string_view::npos) {
    return valid_utf8_prefix(text) == text.size() ? std::string(text) : std::string();
  }
  auto result = unescape(text);
  if (!result) return std::string();
  return std::move(result).value();
}

std::string_view trim_xml_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_xml_space(text[begin])) ++begin;
  while (end > begin && is_xml_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const Utf8Sequence s = front_utf8_sequence(text.substr(begin, end - begin));
    if (!s.valid || !is_unicode_white_space(s.code_point)) break;
    begin += s.length;
  }
  while (end > begin) {
    // Back up over at most three continuation bytes to the last sequence's lead.
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && (p[lead] & 0xC0) == 0x80) --lead;
    const Utf8Sequence s = front_utf8_sequence(text.substr(lead, end - lead));
    if (!s.valid || s.length != end - lead || !is_unicode_white_space(s.code_point)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_integer<std::int32_t>(text, true);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  return parse_integer<std::int64_t>(text, true);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_integer<std::uint32_t>(text, false);
}

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

}  // namespace stationeers::xml
