#pragma once

// The rewrite of world.xml and world_meta.xml held whole (the streamed form
// is RewrittenInput, beside it in the library): every event of the input is
// copied, and the texts of the elements that an edit map targets are
// replaced. Untouched parts come out byte for byte, except that a UTF-8 byte
// order mark at the start is dropped, white space before the ">" of an end tag
// is dropped and a DOCTYPE keyword is written "<!DOCTYPE ". An edited element
// keeps its attributes, and a new text reads back exactly as given.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/edits/edit_target.hpp"
#include "stationeers/result.hpp"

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

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits);

}  // namespace stationeers
