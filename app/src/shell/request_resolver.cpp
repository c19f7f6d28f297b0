/*
 * Probes the asset table with up to four keys, from the exact path down to the page, and answers
 * with the first one present and its content type.
 */
#include "shell/request_resolver.hpp"

#include <array>

namespace quillmoor::shell {

stationeers::Result<ServedAsset, AssetError> resolve_request(const AssetProvider& assets,
                                                             std::string_view request_path) {
  std::string path = normalize_request_path(request_path);
  // "settings" gives /settings, /settings.html, /settings/index.html and /index.html.
  const std::array<std::string, 4> candidates = {
      asset_key(path),
      asset_key(path + ".html"),
      asset_key(path + "/index.html"),
      asset_key("index.html"),
  };
  for (const std::string& key : candidates) {
    if (!assets.contains(key)) continue;
    auto bytes = assets.get(key);
    // A read failure ends the lookup; later candidates are not tried.
    if (!bytes) return stationeers::unexpected(std::move(bytes).error());
    ServedAsset served{key, std::move(bytes).value(), {}};
    served.content_type = content_type_for(path, served.bytes);
    return served;
  }
  return stationeers::unexpected(AssetError{AssetError::Kind::NotFound, asset_key(path)});
}

}  // namespace quillmoor::shell
