#include "shell/release_signature.hpp"

#include "shell/semantic_version.hpp"

namespace quillmoor::shell {

namespace {

using stationeers::unexpected;
using Step = UpdateError::ReleaseStep;

constexpr std::string_view field_separators = " \t";

// The very text, build metadata included: a signature for 0.2.0+b1 is not one
// for 0.2.0+other, although the two have the same precedence.
bool same_version(std::string_view named, std::string_view offered) {
  return named == offered && parse_semantic_version(named).has_value();
}

}  // namespace

stationeers::Result<ReleaseSignature, UpdateError> verify_release_signature(const MinisignPublicKey& key,
                                                                            std::string_view signature_text,
                                                                            std::string_view version,
                                                                            std::string_view platform) {
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return unexpected(signature_error(std::move(signature).error()));
  // Only a comment the key signed is read.
  if (auto verified = verify_trusted_comment(key, *signature); !verified) {
    return unexpected(signature_error(std::move(verified).error()));
  }

  // Every field of a name counts, so a comment that names two versions is not
  // read as whichever one a reader happens to take. A field with an empty value
  // names nothing, and so does one whose name is spelt otherwise: a platform
  // the comment does not name in the one exact form is a platform it does not
  // name, and that is refused, never taken as "any".
  std::string named_version;  // empty until a field names the version
  bool names_platform = false;
  std::string_view rest = signature->trusted_comment;
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(field_separators);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::string_view field = rest.substr(0, rest.find_first_of(field_separators));
    rest.remove_prefix(field.size());
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon + 1 == field.size()) continue;
    std::string_view name = field.substr(0, colon);
    std::string_view value = field.substr(colon + 1);
    if (name == "version") {
      if (!same_version(value, version)) {
        return unexpected(release_error(Step::Version, std::string(value), std::string(version)));
      }
      named_version = value;
    } else if (name == "platform") {
      if (value != platform) {
        return unexpected(release_error(Step::Platform, std::string(value), std::string(platform)));
      }
      names_platform = true;
    }
  }
  if (named_version.empty()) return unexpected(release_error(Step::NoVersion, {}, std::string(version)));
  if (!names_platform) return unexpected(release_error(Step::NoPlatform, {}, std::string(platform)));
  return ReleaseSignature{std::move(*signature), std::move(named_version)};
}

}  // namespace quillmoor::shell
