#pragma once

// How a pass of a world.xml reader ends, in the readers' own error type.

#include <utility>

#include "stationeers/result.hpp"
#include "stationeers/world/world_xml_error.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers::detail {

// Runs a reader of world.xml over the whole input: nothing when the input
// ended, else what stopped it, the reader's own failure (which it put in
// `stopped` before returning false) or the tokenizer's.
template <xml::PassReader Reader>
Result<void, WorldXmlError> read_world_xml(xml::Tokenizer& tokenizer, Reader& reader, WorldXmlError& stopped) {
  switch (xml::run_reading_pass(tokenizer, reader)) {
    case xml::PassEnd::EndOfInput:
      return {};
    case xml::PassEnd::Stopped:
      return unexpected(std::move(stopped));
    case xml::PassEnd::XmlError:
      break;
  }
  return unexpected(WorldXmlError{WorldXmlError::Kind::Xml, tokenizer.error_message()});
}

}  // namespace stationeers::detail
