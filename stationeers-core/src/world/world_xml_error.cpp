/*
 * Words world.xml failures for display and wraps either an archive failure or a parse failure in
 * one LoadWorldError.
 */
#include "stationeers/world/world_xml_error.hpp"

#include <utility>

namespace stationeers {

std::string to_string(const WorldXmlError& error) {
  switch (error.kind) {
    case WorldXmlError::Kind::Xml:
      return "malformed world.xml: " + error.message;
    case WorldXmlError::Kind::Attribute:
      return "malformed world.xml attribute: " + error.message;
  }
  return {};
}

LoadWorldError load_world_error(SaveArchiveError error) { return LoadWorldError(std::move(error)); }

LoadWorldError load_world_error(WorldXmlError error) { return LoadWorldError(std::move(error)); }

std::string to_string(const LoadWorldError& error) {
  struct Text {
    std::string operator()(const SaveArchiveError& archive) const { return to_string(archive); }
    std::string operator()(const WorldXmlError& xml) const { return to_string(xml); }
  };
  // The visitor forwards to the to_string of whichever error is held, so each keeps its own
  // wording and nothing is added about the loading step.
  return std::visit(Text{}, error);
}

}  // namespace stationeers
