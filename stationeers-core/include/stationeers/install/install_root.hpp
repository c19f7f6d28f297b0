#pragma once

// Turns a folder the user points at (an installation's root, or its
// StreamingAssets folder) into the installation root. Stricter than discovery:
// the Data folder inside StreamingAssets must exist.

#include <filesystem>
#include <optional>

namespace stationeers {

// root/rocketstation_Data/StreamingAssets/Data when that is an existing folder
// (links followed), else nothing.
std::optional<std::filesystem::path> streaming_data_dir(const std::filesystem::path& root);

// `path` itself, exactly as given, when it is an installation root; the folder
// two levels up when `path` names a StreamingAssets folder (the name matched
// with ASCII case folding) of an installation root; else nothing. Never fails.
std::optional<std::filesystem::path> resolve_install_root(const std::filesystem::path& path);

}  // namespace stationeers
