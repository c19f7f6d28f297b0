#pragma once

// Semantic versions: the program's own, and the ones a release manifest offers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::shell {

struct SemanticVersion {
  SemanticVersion() = default;
  SemanticVersion(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                  std::vector<std::string> pre_release = {})
      : major(major), minor(minor), patch(patch), pre_release(std::move(pre_release)) {}

  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // its dot-separated identifiers; empty: a release

  // MAJOR.MINOR.PATCH, and "-" with the pre-release when there is one.
  std::string text() const;
};

// MAJOR.MINOR.PATCH, an optional "-" pre-release and an optional "+" build
// (checked, then dropped: it does not count for precedence); nullopt for
// anything else, leading zeros and numbers beyond 64 bits included.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence as semantic versioning orders it: negative, zero or positive.
int compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace quillmoor::shell
