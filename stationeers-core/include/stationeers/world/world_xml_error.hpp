#pragma once

// What the readers of world.xml (the summary and the detail) have in common:
// their failures, and the type counts both answer with.

#include <cstdint>
#include <string>
#include <variant>

#include "stationeers/archive/save_archive_error.hpp"

namespace stationeers {

// world.xml is not well-formed, or an attribute the reader needs is malformed.
struct WorldXmlError {
  enum class Kind { Xml, Attribute };
  Kind kind;
  std::string message;  // the XML reader's own description
};

std::string to_string(const WorldXmlError& error);

// Failure of the world.xml readers: the archive could not give world.xml, or
// world.xml could not be parsed.
using LoadWorldError = std::variant<SaveArchiveError, WorldXmlError>;

LoadWorldError load_world_error(SaveArchiveError error);
LoadWorldError load_world_error(WorldXmlError error);
// The inner error's text, with nothing added.
std::string to_string(const LoadWorldError& error);

// Things of one type, as every reader of world.xml counts them.
struct ThingTypeCount {
  std::string type;  // "Unknown" for things without a type
  std::int32_t count = 0;
};

}  // namespace stationeers
