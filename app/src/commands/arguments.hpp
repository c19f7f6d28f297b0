#pragma once

// Decoding of one call's arguments, in each command's declared order. The
// payload is parsed once, when the first argument is asked for; an argument's
// failure is the whole "invalid args ..." text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/dispatch.hpp"
#include "stationeers/result.hpp"

namespace quillmoor {

template <class T>
using Decoded = stationeers::Result<T, std::string>;

class Arguments {
 public:
  Arguments(std::string_view command, const CommandPayload& payload);
  ~Arguments();

  Decoded<std::string> text(std::string_view key);
  Decoded<std::optional<std::string>> optional_text(std::string_view key);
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

}  // namespace quillmoor
