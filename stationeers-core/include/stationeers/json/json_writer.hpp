#pragma once

// The writer of command answers: compact JSON appended straight into one
// growing buffer, with our own forms for texts, integers and floats (shortest
// round-trip digits laid out between fixed exponents, lower-case \u00xx escapes,
// null for NaN and infinities). No document tree is built.

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>     // std::begin, for the element type of a list
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>  // lists with fallible and infallible element writers
#include <utility>

#include "stationeers/result.hpp"

namespace stationeers::json {

// A value that cannot be written; the only one is a path that is not valid UTF-8.
struct JsonError {
  std::string message;
};

std::string to_string(const JsonError& error);

// An empty answer buffer with room for a small answer, so short answers never grow it.
std::string new_answer_buffer();

// Low-level forms, appended to `out`.

// The text between quotes, escaped.
void write_string(std::string& out, std::string_view text);
// Shortest round-trip digits; plain notation for decimal exponents -5..15; null when not finite.
void write_f64(std::string& out, double value);
// Shortest round-trip digits of the 32-bit value; plain for exponents -6..12; null when not finite.
void write_f32(std::string& out, float value);
void write_i64(std::string& out, std::int64_t value);
void write_u64(std::string& out, std::uint64_t value);
void write_bool(std::string& out, bool value);
// A path as a string element (of a list, say); nothing is written when it fails.
Result<void, JsonError> write_path(std::string& out, const std::filesystem::path& path);

// An object in progress over an answer buffer.
class JsonObject {
 public:
  // Writes "{"; the object has no members yet.
  explicit JsonObject(std::string& out);
  // Writes "{}" at once; such an object takes no members and end_json_object writes nothing.
  static JsonObject empty(std::string& out);

  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;
  JsonObject(JsonObject&&) = default;
  JsonObject& operator=(JsonObject&&) = delete;

  std::string& out() { return *out_; }
  // Writes "," when the object already has a member, then the escaped key and ":".
  // The caller then writes the value itself (lists, nested objects).
  void key(std::string_view key);

 private:
  enum class State { OpenedEmpty, NoMembers, HasMembers };
  JsonObject(std::string& out, State state) : out_(&out), state_(state) {}
  friend void end_json_object(JsonObject& object);

  std::string* out_;
  State state_;
};

void write_u32_field(JsonObject& object, std::string_view key, std::uint32_t value);
void write_i32_field(JsonObject& object, std::string_view key, std::int32_t value);
// Date ticks.
void write_i64_field(JsonObject& object, std::string_view key, std::int64_t value);
void write_u64_field(JsonObject& object, std::string_view key, std::uint64_t value);
void write_u8_field(JsonObject& object, std::string_view key, std::uint8_t value);
void write_f64_field(JsonObject& object, std::string_view key, double value);
void write_opt_f64_field(JsonObject& object, std::string_view key, std::optional<double> value);
// The 32-bit form, for `mining_yield`.
void write_mining_yield_field(JsonObject& object, std::string_view key, float value);
void write_bool_field(JsonObject& object, std::string_view key, bool value);
void write_text_field(JsonObject& object, std::string_view key, std::string_view value);
void write_opt_text_field(JsonObject& object, std::string_view key,
                          const std::optional<std::string>& value);
// Fail with "path contains invalid UTF-8 characters" and then write nothing, not even the key.
Result<void, JsonError> write_path_field(JsonObject& object, std::string_view key,
                                         const std::filesystem::path& value);
Result<void, JsonError> write_opt_path_field(JsonObject& object, std::string_view key,
                                             const std::optional<std::filesystem::path>& value);
// [x,y,z] with each coordinate in the 64-bit form or null; null when absent.
void write_position_field(JsonObject& object, std::string_view key,
                          const std::optional<std::array<double, 3>>& value);
// Writes "}" unless the object was opened empty.
void end_json_object(JsonObject& object);

// A list: "[", each item written by `write_element(out, item)` with "," between
// them, "]". An element writer may be fallible (return Result<void, JsonError>,
// as path writers do): the first failure stops the list and is returned, and
// the answer is then to be dropped. With an infallible element writer the list
// cannot fail either and nothing is returned.
template <class Range, class WriteElement>
auto write_array(std::string& out, const Range& items, WriteElement&& write_element) {
  using Written = decltype(write_element(out, *std::begin(items)));
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    if constexpr (std::is_void_v<Written>) {
      write_element(out, item);
    } else {
      if (Result<void, JsonError> written = write_element(out, item); !written) return written;
    }
  }
  out.push_back(']');
  if constexpr (!std::is_void_v<Written>) return Result<void, JsonError>{};
}

// A list as the value of the member `key`.
template <class Range, class WriteElement>
auto write_array_field(JsonObject& object, std::string_view key, const Range& items, WriteElement&& write_element) {
  object.key(key);
  return write_array(object.out(), items, std::forward<WriteElement>(write_element));
}

}  // namespace stationeers::json
