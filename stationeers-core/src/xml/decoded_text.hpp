#pragma once

// Text runs as the trimming readers see them, without a copy where decoding
// changes nothing. Shared by the readers of world.xml and the recipe files.

#include <cstring>  // memchr
#include <string>
#include <string_view>

#include "stationeers/xml/text.hpp"

namespace stationeers::xml {

// True when decoding the run gives its own bytes: no reference, valid UTF-8.
inline bool decodes_to_itself(std::string_view raw) {
  return std::memchr(raw.data(), '&', raw.size()) == nullptr && is_valid_utf8(raw);
}

// The decoded run: the run itself when decoding changes nothing, otherwise its
// unescaped form held in `scratch` (empty when it fails to decode).
inline std::string_view decode_text(std::string_view raw, std::string& scratch) {
  if (decodes_to_itself(raw)) return raw;
  scratch = unescape_or_empty(raw);
  return scratch;
}

// The decoded run in `out`, reusing its storage.
inline void assign_decoded(std::string& out, std::string_view raw) {
  if (decodes_to_itself(raw)) {
    out.assign(raw);
  } else {
    out = unescape_or_empty(raw);
  }
}

}  // namespace stationeers::xml
