#pragma once

// What a rewrite of world.xml or world_meta.xml gives: the whole rewrite
// (stationeers/edits/xml_rewrite.hpp), the streamed one and the rewriter they
// share all answer in these.

#include <cstdint>
#include <string>
#include <vector>

#include "stationeers/edits/edit_target.hpp"

namespace stationeers {

struct XmlRewriteResult {
  std::string bytes;
  // Distinct reference-id texts among the replaced thing texts (ThingText, NestedText).
  std::uint32_t things_modified = 0;
  // Distinct reference-id texts among the replaced atmosphere texts.
  std::uint32_t atmospheres_modified = 0;
  // A WorldTime or MetaTime target was replaced.
  bool time_set = false;
  // The targets of the map that no element took, in the map's order.
  std::vector<EditTarget> unmatched;
};

// The text that the edit pipeline shows after "xml rewrite: ".
struct XmlRewriteError {
  std::string message;
};

}  // namespace stationeers
