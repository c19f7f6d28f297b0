/*
 * Supplies an ore catalogue in every case: a load error is not passed to the caller, because the
 * built-in table takes its place.
 */
#include "commands/ore_catalog.hpp"

#include "state/logging.hpp"

namespace quillmoor {

stationeers::MineableTable fallback_ore_catalog(const stationeers::MineablesError& error) {
  library_log().warn("falling back to builtin ore catalog ({})", stationeers::to_string(error));
  return stationeers::builtin_mineables();
}

stationeers::MineableTable load_ore_catalog(const std::optional<std::filesystem::path>& streaming_assets) {
  if (!streaming_assets) return stationeers::builtin_mineables();
  auto loaded = stationeers::load_mineables(*streaming_assets);
  if (!loaded) return fallback_ore_catalog(loaded.error());
  // Moves the table out of the result, which saves a copy.
  return std::move(loaded).value();
}

}  // namespace quillmoor
