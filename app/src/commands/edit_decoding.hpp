#pragma once

// The `edits` argument: a JSON array of edits, each an object tagged by `kind`
// (or, equally accepted, an array whose first element is the kind followed by
// every member in order). Failures are the decoder's reason texts, which the
// dispatcher wraps into its "invalid args" text. Edits that would leave a save
// the game cannot read are refused here as well: a time outside its calendar,
// negative days past, a number field given anything but a finite number, and
// any edit of a record's ReferenceId.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stationeers/edits/apply_edits.hpp"
#include "stationeers/result.hpp"

namespace quillmoor {

// One edit as the page sends it: the core's edit and, for a restore edit, the
// ore names it allows (absent: every ore).
struct DecodedEdit {
  stationeers::Edit edit;
  std::optional<std::vector<std::string>> allowed_ores;
};

// The whole list: the core's edits in list order, and the allowed ore names of
// each restore edit that gives them, under the edit's position in the list
// (counting edits of every kind from 0). Only the command layer reads the
// names, turning them into mineable ids.
struct EditList {
  std::vector<stationeers::Edit> edits;
  std::map<std::size_t, std::vector<std::string>> allowed_ores;
};

stationeers::Result<DecodedEdit, std::string> deserialize_edits(const nlohmann::json& value);
stationeers::Result<EditList, std::string> deserialize_edit_list(const nlohmann::json& value);

}  // namespace quillmoor
