#include "stationeers/xml/text.hpp"

#include <algorithm>
#include <charconv>  // from_chars: locale-free, correctly rounded
#include <cstring>
#include <limits>

namespace stationeers::xml {
namespace {

// One UTF-8 sequence at the front of a byte run: its length when well formed,
// otherwise the length of the maximal invalid subpart (never 0), so that a
// replacing decoder emits one U+FFFD per subpart.
struct Sequence {
  std::size_t length;
  bool valid;
};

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

// Length of the longest valid UTF-8 prefix of the bytes.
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


constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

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
    valid = valid_utf8_prefix(bytes.substr(i));
  }
  return out;
}

Result<std::string, std::string> unescape(std::string_view text) {
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid != text.size()) {
    return unexpected("invalid UTF-8 at byte " + std::to_string(valid) + " of the text");
  }
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);

  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(from, amp - from));
    const std::size_t semicolon = text.find(';', amp + 1);
    if (semicolon == std::string_view::npos) {
      return unexpected("'&' without a closing ';' at byte " + std::to_string(amp) + " of the text");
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
      if (cp == 0) return unexpected("invalid character reference &" + shown(body) + ";");
      append_utf8(out, cp);
    } else {
      return unexpected("unknown entity &" + shown(body) + ";");
    }
    from = semicolon + 1;
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
  return out;
}

std::string unescape_or_empty(std::string_view text) {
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
    const Sequence s = scan_sequence(p + begin, end - begin);
    if (!s.valid || !is_unicode_white_space(decode_sequence(p + begin, s.length))) break;
    begin += s.length;
  }
  while (end > begin) {
    // Back up over at most three continuation bytes to the last sequence's lead.
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && (p[lead] & 0xC0) == 0x80) --lead;
    const Sequence s = scan_sequence(p + lead, end - lead);
    if (!s.valid || s.length != end - lead ||
        !is_unicode_white_space(decode_sequence(p + lead, s.length))) {
      break;
    }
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
