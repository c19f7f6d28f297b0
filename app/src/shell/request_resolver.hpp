#pragma once

// How a request for the program's own origin becomes one embedded file: the
// lookup order that ends at the page itself (path clean-up and content types:
// request_paths.hpp).

#include <string>
#include <string_view>

#include "shell/asset_table.hpp"
#include "shell/request_paths.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

struct ServedAsset {
  std::string key;  // the table entry that answered
  std::string bytes;
  std::string_view content_type;
};

// Tries the path, the path + ".html", the path + "/index.html", then
// "index.html": with the page in the table every request gets an answer.
stationeers::Result<ServedAsset, AssetError> resolve_request(const AssetProvider& assets,
                                                             std::string_view request_path);

}  // namespace quillmoor::shell
