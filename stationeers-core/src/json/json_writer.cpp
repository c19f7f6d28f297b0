#include "stationeers/json/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>  // memcpy into the small token buffers
#include <system_error>

#include "stationeers/text/utf8.hpp"

namespace stationeers::json {
namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// For each byte, the character after the backslash of its short escape, 'u' for
// the \u00xx form, or 0 when the byte is copied as it is.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  assert(ec == std::errc());
  (void)ec;
  out.append(digits, end);
}

// The longest text of a float: a sign, "0.", four zeros and 17 digits in the
// plain form; the exponent form is shorter.
constexpr std::size_t kFloatText = 32;

// Lays out a finite value from its shortest round-trip digits: plain notation
// while the decimal exponent of the first digit is in [min_plain, max_plain],
// otherwise d[.ddd]e±E. std::to_chars in scientific form without a precision
// gives exactly those digits ("1.5e-07", "-0e+00"); only the layout is ours.
// Writes into `at` (kFloatText bytes at least) and returns the end.
template <class Float>
char* format_float(char* at, Float value, int min_plain, int max_plain) {
  if (!std::isfinite(value)) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  char text[40];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  assert(ec == std::errc());
  (void)ec;

  const char* p = text;
  if (*p == '-') {
    *at++ = '-';
    ++p;
  }
  // Gather the significant digits without the point.
  char digits[24];
  int count = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  assert(p != end);
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // the exponent's sign is always written
  int exponent = 0;
  for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
  const int magnitude = exponent;
  if (negative_exponent) exponent = -exponent;

  const auto n = static_cast<std::size_t>(count);
  if (exponent >= min_plain && exponent <= max_plain) {
    if (exponent < 0) {
      const auto zeros = static_cast<std::size_t>(-exponent - 1);
      *at++ = '0';
      *at++ = '.';
      std::memset(at, '0', zeros);
      at += zeros;
      std::memcpy(at, digits, n);
      return at + n;
    }
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (exponent < count - 1) {
      std::memcpy(at, digits, whole);
      at += whole;
      *at++ = '.';
      std::memcpy(at, digits + whole, n - whole);
      return at + (n - whole);
    }
    std::memcpy(at, digits, n);
    at += n;
    std::memset(at, '0', whole - n);
    at += whole - n;
    *at++ = '.';
    *at++ = '0';
    return at;
  }
  *at++ = digits[0];
  if (count > 1) {
    *at++ = '.';
    std::memcpy(at, digits + 1, n - 1);
    at += n - 1;
  }
  *at++ = 'e';
  *at++ = negative_exponent ? '-' : '+';
  return std::to_chars(at, at + 4, magnitude).ptr;
}

template <class Float>
void append_float(std::string& out, Float value, int min_plain, int max_plain) {
  char text[kFloatText];
  out.append(text, format_float(text, value, min_plain, max_plain));
}

// True when no byte of `text` needs an escape.
bool is_plain(std::string_view text) {
  for (const char c : text) {
    if (kEscape[static_cast<unsigned char>(c)] != 0) return false;
  }
  return true;
}

// Texts up to this long that need no escape are written in one append.
constexpr std::size_t kShortText = 62;

}  // namespace

std::string to_string(const JsonError& error) { return error.message; }

std::string new_answer_buffer() {
  std::string buffer;
  buffer.reserve(128);
  return buffer;
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most texts of an answer are short and plain: one append for the whole token.
  if (text.size() <= kShortText && is_plain(text)) {
    char token[kShortText + 2];
    token[0] = '"';
    std::memcpy(token + 1, text.data(), text.size());
    token[text.size() + 1] = '"';
    out.append(token, text.size() + 2);
    return;
  }
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscape[byte];
    if (escape == 0) continue;
    out.append(text.data() + run_start, i - run_start);
    out += '\\';
    out += escape;
    if (escape == 'u') {
      out += "00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void write_f64(std::string& out, double value) { append_float(out, value, -5, 15); }

void write_f32(std::string& out, float value) { append_float(out, value, -6, 12); }

void write_i64(std::string& out, std::int64_t value) { append_integer(out, value); }

void write_u64(std::string& out, std::uint64_t value) { append_integer(out, value); }

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

Result<void, JsonError> write_path(std::string& out, const std::filesystem::path& path) {
  // Linux paths are bytes; they can be answered only when those bytes are UTF-8.
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes)) return unexpected(JsonError{std::string(kInvalidPath)});
  write_string(out, bytes);
  return {};
}

JsonObject::JsonObject(std::string& out) : out_(&out), state_(State::NoMembers) { out += '{'; }

JsonObject JsonObject::empty(std::string& out) {
  out += "{}";
  return JsonObject(out, State::OpenedEmpty);
}

void JsonObject::key(std::string_view key) {
  // An object opened empty is already closed; a member would land after its "}".
  assert(state_ != State::OpenedEmpty);
  const bool comma = state_ == State::HasMembers;
  state_ = State::HasMembers;
  // Keys are short plain words: the comma, the key and the colon in one append.
  if (key.size() <= kShortText && is_plain(key)) {
    char token[kShortText + 4];
    char* at = token;
    if (comma) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at++ = ':';
    out_->append(token, at);
    return;
  }
  if (comma) *out_ += ',';
  write_string(*out_, key);
  *out_ += ':';
}

void write_u32_field(JsonObject& object, std::string_view key, std::uint32_t value) {
  object.key(key);
  append_integer(object.out(), value);
}

void write_i32_field(JsonObject& object, std::string_view key, std::int32_t value) {
  object.key(key);
  append_integer(object.out(), value);
}

void write_i64_field(JsonObject& object, std::string_view key, std::int64_t value) {
  object.key(key);
  append_integer(object.out(), value);
}

void write_u64_field(JsonObject& object, std::string_view key, std::uint64_t value) {
  object.key(key);
  append_integer(object.out(), value);
}

void write_u8_field(JsonObject& object, std::string_view key, std::uint8_t value) {
  object.key(key);
  append_integer(object.out(), static_cast<unsigned>(value));
}

void write_f64_field(JsonObject& object, std::string_view key, double value) {
  object.key(key);
  write_f64(object.out(), value);
}

void write_opt_f64_field(JsonObject& object, std::string_view key, std::optional<double> value) {
  object.key(key);
  if (value) {
    write_f64(object.out(), *value);
  } else {
    object.out() += "null";
  }
}

void write_mining_yield_field(JsonObject& object, std::string_view key, float value) {
  object.key(key);
  write_f32(object.out(), value);
}

void write_bool_field(JsonObject& object, std::string_view key, bool value) {
  object.key(key);
  write_bool(object.out(), value);
}

void write_text_field(JsonObject& object, std::string_view key, std::string_view value) {
  object.key(key);
  write_string(object.out(), value);
}

void write_opt_text_field(JsonObject& object, std::string_view key,
                          const std::optional<std::string>& value) {
  object.key(key);
  if (value) {
    write_string(object.out(), *value);
  } else {
    object.out() += "null";
  }
}

Result<void, JsonError> write_path_field(JsonObject& object, std::string_view key,
                                         const std::filesystem::path& value) {
  // Checked before the key goes out, so a failure leaves the buffer as it was.
  if (!is_valid_utf8(value.native())) {
    return unexpected(JsonError{std::string(kInvalidPath)});
  }
  object.key(key);
  write_string(object.out(), value.native());
  return {};
}

Result<void, JsonError> write_opt_path_field(JsonObject& object, std::string_view key,
                                             const std::optional<std::filesystem::path>& value) {
  if (value) return write_path_field(object, key, *value);
  object.key(key);
  object.out() += "null";
  return {};
}

void write_position_field(JsonObject& object, std::string_view key,
                          const std::optional<std::array<double, 3>>& value) {
  object.key(key);
  std::string& out = object.out();
  if (!value) {
    out += "null";
    return;
  }
  char text[3 * kFloatText + 4];
  char* at = text;
  *at++ = '[';
  at = format_float(at, (*value)[0], -5, 15);
  *at++ = ',';
  at = format_float(at, (*value)[1], -5, 15);
  *at++ = ',';
  at = format_float(at, (*value)[2], -5, 15);
  *at++ = ']';
  out.append(text, at);
}

void end_json_object(JsonObject& object) {
  if (object.state_ != JsonObject::State::OpenedEmpty) object.out() += '}';
}

}  // namespace stationeers::json
