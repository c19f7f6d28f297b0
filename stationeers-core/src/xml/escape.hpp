#pragma once

// Writing a text as the content of an XML element: whether XML 1.0 can hold
// it at all, and its markup characters (and CR) written as references.

#include <optional>
#include <string>
#include <string_view>

namespace stationeers::xml {

// Why `text` cannot be the content of an XML 1.0 element, or nothing when it
// can. Escaping makes markup characters safe, but control characters, U+FFFE,
// U+FFFF and broken UTF-8 have no representation at all: a file holding them is
// rejected by every conforming reader, the game's included, so such a value
// would turn a good save into one that no longer loads.
std::optional<std::string> xml_char_problem(std::string_view text);

// Appends `text` to `out` with < > & ' " and CR written as references.
void append_escaped(std::string& out, std::string_view text);
// `text` as append_escaped writes it.
std::string escaped(std::string_view text);

}  // namespace stationeers::xml
