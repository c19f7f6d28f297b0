#pragma once

// The `edits` argument: a JSON array of edits, each an object tagged by `kind`
// (or, equally accepted, an array whose first element is the kind followed by
// every member in order). Failures are the decoder's reason texts, which the
// dispatcher wraps into its "invalid args" text.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stationeers/edits/apply_edits.hpp"
#include "stationeers/result.hpp"

namespace quillmoor {

stationeers::Result<stationeers::Edit, std::string> deserialize_edits(const nlohmann::json& value);
stationeers::Result<std::vector<stationeers::Edit>, std::string> deserialize_edit_list(const nlohmann::json& value);

}  // namespace quillmoor
