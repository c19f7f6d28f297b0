#include "commands/overlay_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "commands/command_failure.hpp"
#include "commands/map_rows.hpp"
#include "commands/ore_catalog.hpp"
#include "state/app_state.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/ores/mineables.hpp"
#include "stationeers/ores/ore_yield.hpp"
#include "stationeers/terrain/surface_bit.hpp"
#include "stationeers/world/battery_capacity.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// Whether the base terrain's cell at the vein's second point has the surface
// bit; false before the terrain map has opened the store.
bool is_surface_vein(const stationeers::MasterClusterStore* store, const stationeers::TerrainVein& vein) {
  const stationeers::TerrainPoint& point = vein.second_point;
  return store != nullptr && stationeers::surface_bit(*store, stationeers::WorldVoxel{point.x, point.y, point.z});
}

VeinRows collect_vein_rows(const std::vector<stationeers::TerrainVein>& veins,
                           const stationeers::MineableTable& catalogue, const stationeers::MasterClusterStore* store) {
  VeinRowsBuilder rows(veins.size());
  for (const stationeers::TerrainVein& vein : veins) {
    VeinRow row;
    if (auto def = catalogue.find(vein.mineable_id); def != catalogue.end()) {
      row.ore_name = def->second.ore_name;
      row.min_drop = def->second.min_drop;
      row.max_drop = def->second.max_drop;
    } else {
      row.ore_name = stationeers::ore_name_for_id(catalogue, vein.mineable_id);
      row.min_drop = 1;
      row.max_drop = 1;
    }
    row.total_blocks = static_cast<std::uint32_t>(vein.blocks.size());
    row.remaining_blocks = static_cast<std::uint32_t>(std::count_if(
        vein.blocks.begin(), vein.blocks.end(), [](const stationeers::VeinBlock& b) { return b.present; }));
    row.is_surface = is_surface_vein(store, vein);
    row.is_touched = true;
    row.world_x = vein.position.x;
    row.world_y = vein.position.y;
    row.world_z = vein.position.z;
    const float mean = stationeers::mean_drop_per_block<float>(row.min_drop, row.max_drop);
    rows.add(std::move(row), mean);
  }
  return std::move(rows).finish();
}

// What the save itself holds for the world overlay, from one open of it, so
// that both entries come from the same version of the file.
struct SaveReads {
  std::optional<stationeers::TerrainArchive> terrain;  // none when the save has no terrain.dat
  stationeers::WorldSummary summary;
};

stationeers::Result<SaveReads, std::string> read_save_for_overlay(const std::filesystem::path& save_path) {
  auto archive = stationeers::SaveArchive::open(save_path);
  if (!archive) return stationeers::unexpected(terrain_read_error(std::move(archive).error()));
  // terrain.dat first: a save with both faults reports the terrain.
  auto terrain = stationeers::load_terrain_archive(*archive);
  std::optional<stationeers::TerrainArchive> recorded;
  if (terrain) {
    recorded = std::move(terrain).value();
  } else if (!is_missing_terrain(terrain.error())) {
    return stationeers::unexpected(terrain_read_error(terrain.error()));
  }
  auto summary = stationeers::load_world_summary(*archive);
  if (!summary) {
    return stationeers::unexpected(
        failure::to_string(failure::ReadingWorldXml{stationeers::to_string(summary.error())}));
  }
  return SaveReads{std::move(recorded), std::move(summary).value()};
}

}  // namespace

CommandResult cmd_get_world_overlay(AppState& state, const std::function<void()>& between_phases) {
  auto view = state.view();
  if (!view) return command_failure(failure::NoWorldCallLoadWorld{});

  // The save's files are read afresh, without the lock, on every call.
  auto save = read_save_for_overlay(view->save_path);
  if (!save) return command_failure(std::move(save).error());
  if (between_phases) between_phases();

  VeinRows veins;
  {
    auto world = state.lock();
    // A load meanwhile, of another save or of this one rewritten by an edit,
    // would mix what was read above with another record's catalogue and terrain.
    if (!world.world() || world.world()->generation != view->generation) {
      return command_failure(failure::WorldUnloadedMidCall{});
    }
    LoadedWorld& loaded = *world.world();
    if (!loaded.mineables) loaded.mineables = load_ore_catalog(view->streaming_assets);
    // The surface queries may load clusters the snapshot has not touched.
    const stationeers::MasterClusterStore* store = loaded.master_clusters ? &*loaded.master_clusters : nullptr;
    if (save->terrain) veins = collect_vein_rows(save->terrain->veins, *loaded.mineables, store);
  }

  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  write_veins_field(object, veins.veins);
  write_structures_field(object, save->summary.structures);
  write_players_field(object, save->summary.humans);
  write_vein_summary_field(object, veins.totals);
  json::write_bool_field(object, "save_has_terrain", save->terrain.has_value());
  json::end_json_object(object);
  return out;
}

CommandResult cmd_get_battery_overlay(AppState& state) {
  auto view = state.view(WithSummary::Yes);
  if (!view) return view_failure<failure::FailedToReadWorldXml>(view.error());
  const stationeers::WorldSummary& summary = *view->summary;
  const std::vector<double> capacities = stationeers::battery_capacities(summary.batteries);

  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  write_batteries_field(object, collect_battery_rows(summary.batteries, capacities));
  write_structures_field(object, summary.structures);
  write_players_field(object, summary.humans);
  json::end_json_object(object);
  return out;
}

}  // namespace quillmoor
