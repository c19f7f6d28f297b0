#pragma once

#include <filesystem>
#include <optional>

#include "stationeers/ores/mineables.hpp"

namespace quillmoor {

// Logs "falling back to builtin ore catalog ({})" and gives the built-in rows.
stationeers::MineableTable fallback_ore_catalog(const stationeers::MineablesError& error);

// The installation's catalogue, or the built-in one: with a warning when the
// installation's mineables.xml cannot be read, silently without an installation.
stationeers::MineableTable load_ore_catalog(const std::optional<std::filesystem::path>& streaming_assets);

}  // namespace quillmoor
