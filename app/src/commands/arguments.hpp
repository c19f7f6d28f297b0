#pragma once

// Decoding of one call's arguments, in each command's declared order. The
// payload is parsed once, when the first argument is asked for; an argument's
// failure is the whole "invalid args ..." text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // std::move in QM_TRY

#include <nlohmann/json_fwd.hpp>

#include "commands/command_call.hpp"  // CommandPayload
#include "stationeers/result.hpp"

namespace quillmoor {

template <class T>
using Decoded = stationeers::Result<T, std::string>;

// No command's arguments nest more than a few levels; a payload whose arrays
// and objects nest deeper than this is refused before it is parsed, so that
// no reader of it (the JSON library's writer, copies and comparisons recurse)
// meets a depth the page could choose.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// Whether the arrays and objects of the JSON text `body` nest deeper than
// `limit`. One pass over the bytes that skips the contents of strings; for
// text that is not JSON the answer is only a guess, which the parser then
// overrides with its own error.
bool nests_deeper_than(std::string_view body, std::size_t limit);

// Decodes `expr` (a Result whose error is a text) into a new variable `var`,
// or ends the calling function with that error: the first argument or member
// that fails is the reply, and nothing after it runs.
#define QM_TRY(var, expr)                                                               \
  auto var##_decoded = (expr);                                                          \
  if (!var##_decoded) return ::stationeers::unexpected(std::move(var##_decoded).error()); \
  auto var = std::move(var##_decoded).value()

class Arguments {
 public:
  Arguments(std::string_view command, const CommandPayload& payload);
  ~Arguments();

  Decoded<std::string> text(std::string_view key);
  Decoded<std::optional<std::string>> optional_text(std::string_view key);
  // A text that names a file or folder. One holding a NUL byte is refused: the
  // system would read it as the shorter path before the NUL, so the checks
  // and the reads of one command could see different files.
  Decoded<std::string> path(std::string_view key);
  Decoded<std::optional<std::string>> optional_path(std::string_view key);
  Decoded<std::int32_t> i32(std::string_view key);
  // The raw JSON value under `key` (must be present), for decoders of their own
  // such as the edit list; `reason_error` builds the full failure text.
  Decoded<const nlohmann::json*> value(std::string_view key);
  std::string invalid_args(std::string_view key, std::string_view reason) const;

  std::string_view command() const { return command_; }

 private:
  // The member under `key`, null when missing or the payload is not an object;
  // the error text when the payload is bytes.
  Decoded<const nlohmann::json*> lookup(std::string_view key);
  // Parses the body once; a body that is not JSON leaves its reason in parse_error_.
  void parse_payload();

  std::string_view command_;
  const CommandPayload& payload_;
  std::unique_ptr<nlohmann::json> parsed_;
  std::optional<std::string> parse_error_;
  bool parse_attempted_ = false;
};

// The JSON reader's words for what a value is ("integer `5`", "a string", ...).
std::string describe_json_value(const nlohmann::json& value);

// A JSON integer in the range of a signed 32- or 64-bit integer. A number
// with a fraction or an exponent (even 5.0) is refused, as is any other JSON
// type; the reason names the type "i32" or "i64".
Decoded<std::int32_t> decode_i32(const nlohmann::json& value);
Decoded<std::int64_t> decode_i64(const nlohmann::json& value);

}  // namespace quillmoor
