#include "edits/xml_rewriter.hpp"

namespace stationeers::detail {

// The refusal of a value that XML cannot hold, before anything is read.
std::optional<XmlRewriteError> refused_value(const EditMap& edits) {
  for (const auto& [target, text] : edits) {
    if (auto problem = xml::xml_char_problem(text)) {
      return XmlRewriteError{"new text for " + describe_edit_target(target) + " " + *problem};
    }
  }
  return std::nullopt;
}

}  // namespace stationeers::detail
