#pragma once

// What a save write may leave beside a save that is not the save or a
// backup: the temporary files of writes, named "<file name>.tmp-" and a tag,
// and the swap files its exchange with the save uses, "<file name>.swap-" and
// a tag.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include "stationeers/archive/save_writer.hpp"

namespace stationeers::testing {

// The names in `folder` that are `prefix` and a tag.
inline std::set<std::string> tagged_in(const std::filesystem::path& folder, const std::string& prefix) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + kTemporaryTagLength || !name.starts_with(prefix)) continue;
    const bool tagged = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (tagged) found.insert(name);
  }
  return found;
}

// The swap files in `folder` of writes of a save named `save_name`.
inline std::set<std::string> swaps_in(const std::filesystem::path& folder, const std::string& save_name) {
  return tagged_in(folder, swap_name_prefix(save_name));
}

// The temporary and swap files in `folder` of writes of a save named `save_name`.
inline std::set<std::string> temporaries_in(const std::filesystem::path& folder, const std::string& save_name) {
  std::set<std::string> found = tagged_in(folder, temporary_name_prefix(save_name));
  found.merge(swaps_in(folder, save_name));
  return found;
}

// The one temporary file there, or an empty path when there is none or more than one.
inline std::filesystem::path only_temporary_in(const std::filesystem::path& folder, const std::string& save_name) {
  const auto found = temporaries_in(folder, save_name);
  return found.size() == 1 ? folder / *found.begin() : std::filesystem::path();
}

}  // namespace stationeers::testing
