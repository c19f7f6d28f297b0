#pragma once

// The rewrite of world.xml and world_meta.xml held whole (the streamed form
// is RewrittenInput, beside it in the library): every event of the input is
// copied, and the texts of the elements that an edit map targets are
// replaced. Untouched parts come out byte for byte, except that a UTF-8 byte
// order mark at the start is dropped, white space before the ">" of an end tag
// is dropped and a DOCTYPE keyword is written "<!DOCTYPE ". An edited element
// keeps its attributes, and a new text reads back exactly as given.

#include <string_view>

#include "stationeers/edits/edit_target.hpp"
#include "stationeers/edits/xml_rewrite_result.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits);

}  // namespace stationeers
