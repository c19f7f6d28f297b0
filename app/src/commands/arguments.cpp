/*
 * Turns one call's payload into typed arguments, or into the failure text that becomes the reply.
 * Each typed getter ends up in `lookup`, which refuses a raw-byte payload, has the body parsed on
 * first use and hands out a pointer into the parsed document, null when the key is absent. `value`
 * turns that null into an error, while `optional_text` keeps it as an empty optional. The outcome
 * of the parse stays in the object, so after a bad body each further lookup fails with the same
 * reason under its own key.
 */
#include "commands/arguments.hpp"

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "stationeers/json/json_writer.hpp"
#include "stationeers/text/utf8.hpp"

namespace quillmoor {

namespace {

// A float is always shown with a decimal point, so that it reads as a float
// next to an integer: 5 as 5.0, and 1e20 as 1.0e+20.
std::string format_float(double value) {
  std::string text;
  stationeers::json::write_f64(text, value);
  // Only the exponent form is changed here: 1e+20 has no point, so ".0" goes in before the 'e' to
  // give 1.0e+20. Other texts stay as `write_f64` wrote them.
  if (text.find('.') == std::string::npos) {
    std::size_t exponent = text.find('e');
    if (exponent != std::string::npos) text.insert(exponent, ".0");
  }
  return text;
}

template <class Int>
Decoded<Int> decode_integer(const nlohmann::json& value, std::string_view type_name) {
  auto refuse = [&](std::string_view what) {
    return stationeers::unexpected(std::string(what) + describe_json_value(value) + ", expected " +
                                   std::string(type_name));
  };
  // The unsigned case must come first, because `is_number_integer` is true for unsigned values
  // too. Read as signed, 18446744073709551615 would turn into -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    // The bound is widened to 64 bits before comparing, so nothing is cut off: for i32, 2147483647
    // passes and 2147483648 is refused.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(number);
    return refuse("invalid value: ");
  }
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<Int>::min() && number <= std::numeric_limits<Int>::max()) {
      return static_cast<Int>(number);
    }
    return refuse("invalid value: ");
  }
  // Reached by floats and by values that are not numbers: 1.5 gives "invalid type: floating point
  // `1.5`, expected i32". An integer too large for 64 bits also lands here, since the JSON library
  // parses it as a float.
  return refuse("invalid type: ");
}

}  // namespace

bool nests_deeper_than(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    switch (body[i]) {
      case '[':
      case '{':
        // The count rises before the test, so with a limit of 64 the 64th open bracket passes and
        // the 65th ends the scan.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket at depth 0 is ignored; decrementing would wrap the unsigned
        // counter and make the next checks meaningless.
        if (depth > 0) --depth;
        break;
      case '"':
        // On to the closing quote; an escaped character is stepped over whole.
        for (++i; i < body.size() && body[i] != '"'; ++i) {
          // Without this step the quote in \" would end the string early, and brackets in the rest
          // of the text would be counted. An unterminated string simply runs the scan to the end
          // of the body.
          if (body[i] == '\\') ++i;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

Decoded<std::int32_t> decode_i32(const nlohmann::json& value) { return decode_integer<std::int32_t>(value, "i32"); }
Decoded<std::int64_t> decode_i64(const nlohmann::json& value) { return decode_integer<std::int64_t>(value, "i64"); }

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "unit value";
    case Type::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Type::string:
      // `dump` adds the quotes and escapes. With its default handler it throws on bytes that are
      // not UTF-8; `replace` writes a replacement character instead, so building an error text
      // does not raise another error.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "discarded value";
  }
  return "a value";
}

// Nothing is parsed yet. Both the command name and the payload are borrowed, so they must outlive
// this object.
Arguments::Arguments(std::string_view command, const CommandPayload& payload)
    : command_(command), payload_(payload) {}

// Defined here because the header only sees a forward declaration of the JSON type, and the
// `unique_ptr` needs the complete type to delete it.
Arguments::~Arguments() = default;

std::string Arguments::invalid_args(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return text;
}

// Leaves one of three states: a parsed document, an error text, or neither for a blank body.
// `lookup` tells them apart.
void Arguments::parse_payload() {
  // An empty body carries no arguments, like a payload that is not an object.
  if (payload_.body.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (nests_deeper_than(payload_.body, kMaxArgumentDepth)) {
    parse_error_ = "arrays and objects nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
    return;
  }
  try {
    parsed_ = std::make_unique<nlohmann::json>(nlohmann::json::parse(payload_.body));
  } catch (const nlohmann::json::exception& error) {
    // Arguments that are not JSON (a lone surrogate in a text, say), or that
    // hold a number no double can (1e400), are reported as such, never taken
    // for missing ones.
    std::string_view message = error.what();
    if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != message.npos) {
      message.remove_prefix(end + 2);
    }
    // The message can quote bytes of the body, so it is passed through `lossy_utf8` before it
    // becomes part of a reply. The view points into `error`, so the text must be stored before the
    // handler ends.
    parse_error_ = stationeers::lossy_utf8(message);
  }
}

Decoded<const nlohmann::json*> Arguments::lookup(std::string_view key) {
  // Checked before anything else, so with a byte payload even an optional argument fails instead
  // of counting as absent.
  if (payload_.raw_bytes) {
    std::string reason = "command ";
    reason.append(command_).append(" expected a value for key ").append(key).append(
        " but the IPC call used a bytes payload");
    return stationeers::unexpected(invalid_args(key, reason));
  }
  if (!parse_attempted_) {
    // A separate flag is needed because a blank body leaves neither a document nor an error, and
    // would otherwise be examined again for each key.
    parse_attempted_ = true;
    parse_payload();
  }
  if (parse_error_) {
    return stationeers::unexpected(invalid_args(key, "the arguments could not be read: " + *parse_error_));
  }
  // A null pointer is a success that means "absent". A body such as [1,2] therefore reads as
  // having no arguments.
  if (!parsed_ || !parsed_->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = parsed_->find(key);
  if (it == parsed_->end()) return static_cast<const nlohmann::json*>(nullptr);
  // Points into `parsed_`, which is not replaced after the one parse, so the pointer holds for as
  // long as this object lives.
  return &*it;
}

Decoded<const nlohmann::json*> Arguments::value(std::string_view key) {
  auto found = lookup(key);
  if (!found) return found;
  // Only an absent key counts as missing. A key that holds JSON null passes, and `text` then
  // refuses it as "unit value".
  if (*found == nullptr) {
    std::string reason = "command ";
    reason.append(command_).append(" missing required key ").append(key);
    return stationeers::unexpected(invalid_args(key, reason));
  }
  return found;
}

Decoded<std::string> Arguments::text(std::string_view key) {
  QM_TRY(found, value(key));
  const nlohmann::json& json = *found;
  if (!json.is_string()) {
    return stationeers::unexpected(
        invalid_args(key, "invalid type: " + describe_json_value(json) + ", expected a string"));
  }
  return json.get<std::string>();
}

Decoded<std::optional<std::string>> Arguments::optional_text(std::string_view key) {
  QM_TRY(json, lookup(key));
  // Absent and JSON null mean the same here; a value of another type is still an error.
  if (json == nullptr || json->is_null()) return std::optional<std::string>();
  if (!json->is_string()) {
    return stationeers::unexpected(
        invalid_args(key, "invalid type: " + describe_json_value(*json) + ", expected a string"));
  }
  return std::optional<std::string>(json->get<std::string>());
}

namespace {

constexpr std::string_view kNulInPath = "invalid value: a string holding a NUL byte, expected a path";

}  // namespace

Decoded<std::string> Arguments::path(std::string_view key) {
  QM_TRY(found, text(key));
  if (found.find('\0') != std::string::npos) return stationeers::unexpected(invalid_args(key, kNulInPath));
  return found;
}

Decoded<std::optional<std::string>> Arguments::optional_path(std::string_view key) {
  QM_TRY(found, optional_text(key));
  // An absent path passes through as an empty optional; only a given one is searched.
  if (found && found->find('\0') != std::string::npos) return stationeers::unexpected(invalid_args(key, kNulInPath));
  return found;
}

Decoded<std::int32_t> Arguments::i32(std::string_view key) {
  QM_TRY(json, value(key));
  auto number = decode_i32(*json);
  // `decode_i32` knows neither key nor command, so both are added here: 3000000000 under `xMin`
  // ends in "invalid value: integer `3000000000`, expected i32".
  if (!number) return stationeers::unexpected(invalid_args(key, number.error()));
  return *number;
}

}  // namespace quillmoor
