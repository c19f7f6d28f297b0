#include "support/world_xml.hpp"

namespace stationeers::testing {

std::string world(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
         std::string(body) + "\n</WorldData>\n";
}

std::string element(std::string_view name, std::string_view text) {
  return "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
}

std::string all_things(std::string_view things) { return element("AllThings", things); }

std::string thing(std::string_view type, std::string_view children) {
  std::string out = "\n  <ThingSaveData";
  if (!type.empty()) out += " xsi:type=\"" + std::string(type) + "\"";
  return out + ">" + std::string(children) + "</ThingSaveData>";
}

std::string position(std::string_view x, std::string_view y, std::string_view z) {
  return element("WorldPosition", element("x", x) + element("y", y) + element("z", z));
}

}  // namespace stationeers::testing
