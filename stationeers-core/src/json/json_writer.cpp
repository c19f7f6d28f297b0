#include "stationeers/json/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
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

// Lays out a finite value from its shortest round-trip digits: plain notation
// while the decimal exponent of the first digit is in [min_plain, max_plain],
// otherwise d[.ddd]e±E. std::to_chars in scientific form without a precision
// gives exactly those digits ("1.5e-07", "-0e+00"); only the layout is ours.
template <class Float>
void append_float(std::string& out, Float value, int min_plain, int max_plain) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[40];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  assert(ec == std::errc());
  (void)ec;

  const char* p = text;
  if (*p == '-') {
    out += '-';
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
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  const std::string_view all(digits, static_cast<std::size_t>(count));
  if (exponent >= min_plain && exponent <= max_plain) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += all;
    } else if (exponent < count - 1) {
      const auto whole = static_cast<std::size_t>(exponent + 1);
      out += all.substr(0, whole);
      out += '.';
      out += all.substr(whole);
    } else {
      out += all;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    }
    return;
  }
  out += all[0];
  if (count > 1) {
    out += '.';
    out += all.substr(1);
  }
  out += 'e';
  out += negative_exponent ? '-' : '+';
  append_integer(out, negative_exponent ? -exponent : exponent);
}

}  // namespace

std::string to_string(const JsonError& error) { return error.message; }

std::string new_answer_buffer() {
  std::string buffer;
  buffer.reserve(128);
  return buffer;
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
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
  if (state_ == State::HasMembers) *out_ += ',';
  state_ = State::HasMembers;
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
  out += '[';
  write_f64(out, (*value)[0]);
  out += ',';
  write_f64(out, (*value)[1]);
  out += ',';
  write_f64(out, (*value)[2]);
  out += ']';
}

void end_json_object(JsonObject& object) {
  if (object.state_ != JsonObject::State::OpenedEmpty) object.out() += '}';
}

}  // namespace stationeers::json
