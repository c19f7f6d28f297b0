#pragma once

// Small writers of world.xml documents in the game's shape, for the tests of
// the world readers and of the edits made to them.

#include <string>
#include <string_view>

namespace stationeers::testing {

// The declaration and a WorldData root (with the xsi namespace) around `body`.
std::string world(std::string_view body);
// <name>body</name>: an element, or a section such as Atmospheres or Rooms.
std::string element(std::string_view name, std::string_view text);
std::string all_things(std::string_view things);
// A ThingSaveData with an xsi:type attribute (none when `type` is empty).
std::string thing(std::string_view type, std::string_view children);
// A WorldPosition with the three axes.
std::string position(std::string_view x, std::string_view y, std::string_view z);

}  // namespace stationeers::testing
