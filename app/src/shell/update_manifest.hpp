#pragma once

// The release manifest an update endpoint answers: a JSON object with the
// release's "version", optional "notes" and "pub_date", and its package's
// "url" and "signature", given once for every platform or per platform under
// "platforms".

#include <optional>
#include <string>
#include <string_view>

#include "shell/semantic_version.hpp"
#include "shell/update_error.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 text of the package's minisign signature file
};

// Is `candidate` a semantic version strictly greater than `current`?
stationeers::Result<bool, UpdateError> is_newer_version(std::string_view candidate, const SemanticVersion& current);

// The release the manifest offers `platform` when it is newer than `current`;
// nullopt when it is not newer.
stationeers::Result<std::optional<UpdateRelease>, UpdateError> read_update_manifest(std::string_view body,
                                                                                    const SemanticVersion& current,
                                                                                    std::string_view platform);

}  // namespace quillmoor::shell
