/*
 * Turns a manifest body into one of three answers: an error naming the check that failed, an empty
 * optional when the version is not newer, or a complete release for one platform. The checks run
 * from the outside in: JSON, object, version, then package. Because the version is judged before
 * the package is looked at, an old manifest without a usable package is not an error.
 */
#include "shell/update_manifest.hpp"

#include <nlohmann/json.hpp>

namespace quillmoor::shell {

namespace {

using stationeers::unexpected;
using Step = UpdateError::ManifestStep;

// A missing key and a value of another type both give nullopt. For notes and pub_date that merely
// drops the field, while for the required members the caller turns it into an error.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Equal versions are not newer: against 1.4.0, "1.4.0" gives false and "1.4.1" gives true. Text
// that does not parse is an error, not false.
stationeers::Result<bool, UpdateError> is_newer_version(std::string_view candidate, const SemanticVersion& current) {
  auto offered = parse_semantic_version(candidate);
  if (!offered) return unexpected(manifest_error(Step::SemanticVersion, std::string(candidate)));
  return compare(*offered, current) > 0;
}

stationeers::Result<std::optional<UpdateRelease>, UpdateError> read_update_manifest(std::string_view body,
                                                                                    const SemanticVersion& current,
                                                                                    std::string_view platform) {
  auto manifest = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return unexpected(manifest_error(Step::Json));
  if (!manifest.is_object()) return unexpected(manifest_error(Step::Object));
  auto version = text_member(manifest, "version");
  if (!version) return unexpected(manifest_error(Step::Version));
  auto newer = is_newer_version(*version, current);
  if (!newer) return unexpected(std::move(newer).error());
  if (!*newer) return std::optional<UpdateRelease>();

  // The package is given per platform, or once for every platform.
  const nlohmann::json* package = &manifest;
  // Once "platforms" is present, a top-level url and signature are not used, even as a fallback: a
  // manifest that lists only "linux-x86_64" gives "linux-aarch64" a Package error.
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto entry = platforms->is_object() ? platforms->find(std::string(platform)) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return unexpected(manifest_error(Step::Package, std::string(platform)));
    }
    package = &*entry;
  }
  auto url = text_member(*package, "url");
  auto signature = text_member(*package, "signature");
  if (!url || url->empty() || !signature || signature->empty()) {
    return unexpected(manifest_error(Step::Package, std::string(platform)));
  }
  return std::optional<UpdateRelease>(UpdateRelease{
      std::move(*version),
      text_member(manifest, "notes"),
      text_member(manifest, "pub_date"),
      std::move(*url),
      std::move(*signature),
  });
}

}  // namespace quillmoor::shell
