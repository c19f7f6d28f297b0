#pragma once

// How a request for the program's own origin becomes one embedded file: path
// clean-up, the lookup order that ends at the page itself, and the content type.

#include <string>
#include <string_view>

#include "shell/asset_table.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

// The request path with one trailing "/" removed and percent-escapes decoded
// (bytes that are not UTF-8 become U+FFFD); "" becomes "index.html", otherwise
// the leading "/" is dropped.
std::string normalize_request_path(std::string_view request_path);

// A path as a table key: its components ("/" or "\" separate them; empty and
// "." components go) joined by "/" behind a leading "/".
std::string asset_key(std::string_view path);

// The MIME type of an answer: from the content's leading bytes when they are a
// known signature (not for ".svg" paths), else from the requested extension.
std::string_view content_type_for(std::string_view request_path, std::string_view bytes);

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
