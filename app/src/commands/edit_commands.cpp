#include "commands/edit_commands.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "commands/ore_catalog.hpp"
#include "state/app_state.hpp"
#include "stationeers/json/json_writer.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

constexpr const char* kNoWorld = "no world loaded";

}  // namespace

CommandResult cmd_validate_restore(AppState& state, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                                   std::int32_t z_max) {
  std::filesystem::path save_path;
  {
    auto world = state.lock();
    if (!world.world()) return command_failure(kNoWorld);
    save_path = world.world()->save_path;
  }
  stationeers::WorldSummary summary;
  {
    auto world = state.lock();
    if (!world.world()) return command_failure(kNoWorld);
    LoadedWorld& loaded = *world.world();
    if (!loaded.summary) {
      auto read = stationeers::load_world_summary(save_path);
      if (!read) return command_failure("reading world.xml: " + stationeers::format_load_world_error(read.error()));
      loaded.summary = std::move(read).value();
    }
    summary = *loaded.summary;
  }

  std::uint64_t count = 0;
  std::string samples = "[";
  for (const stationeers::StructureInfo& structure : summary.structures) {
    std::int32_t x = stationeers::truncate_to_i32(structure.x);
    std::int32_t z = stationeers::truncate_to_i32(structure.z);
    if (x < x_min || x > x_max || z < z_min || z > z_max) continue;
    if (count < 5) {
      if (count > 0) samples.push_back(',');
      json::JsonObject sample(samples);
      json::write_text_field(sample, "prefab", structure.prefab);
      json::write_i32_field(sample, "x", x);
      json::write_i32_field(sample, "y", stationeers::truncate_to_i32(structure.y));
      json::write_i32_field(sample, "z", z);
      json::end_json_object(sample);
    }
    ++count;
  }
  if (count == 0) return std::string("null");
  samples.push_back(']');

  std::string text = "BLOCKED:";
  json::JsonObject blocked(text);
  json::write_u64_field(blocked, "count", count);
  blocked.key("samples");
  text += samples;
  json::end_json_object(blocked);
  return command_failure(std::move(text));
}

CommandResult cmd_apply_edits(AppState& state, std::vector<stationeers::Edit> edits,
                              const stationeers::SaveWriterHooks& hooks) {
  std::filesystem::path save_path;
  std::optional<std::filesystem::path> streaming_assets;
  {
    auto world = state.lock();
    if (!world.world()) return command_failure(kNoWorld);
    save_path = world.world()->save_path;
    streaming_assets = world.world()->streaming_assets;
  }

  stationeers::AllowedOreSets allowed;
  bool names_ores = false;
  for (const auto& edit : edits) {
    const auto* restore = std::get_if<stationeers::RestoreOresInBox>(&edit);
    if (restore != nullptr && restore->allowed_ores) names_ores = true;
  }
  if (names_ores) {
    auto world = state.lock();
    if (!world.world()) return command_failure(kNoWorld);
    LoadedWorld& loaded = *world.world();
    if (!loaded.mineables) loaded.mineables = load_ore_catalog(streaming_assets);
    for (std::size_t position = 0; position < edits.size(); ++position) {
      const auto* restore = std::get_if<stationeers::RestoreOresInBox>(&edits[position]);
      if (restore == nullptr || !restore->allowed_ores) continue;
      stationeers::MineableIdSet& ids = allowed[position];
      for (const auto& [id, def] : *loaded.mineables) {
        for (const std::string& name : *restore->allowed_ores) {
          if (def.ore_name == name) {
            ids.insert(id);
            break;
          }
        }
      }
    }
  }

  auto applied = stationeers::apply_edits(save_path, edits, allowed, hooks);
  if (!applied) {
    std::string text = stationeers::format_apply_edits_error(applied.error());
    if (applied.error().kind == stationeers::ApplyEditsError::Kind::Validation) text = "VALIDATION:" + text;
    return command_failure(std::move(text));
  }

  // The new save is in place; that the rename may not yet be durable is worth a record.
  if (applied->folder_not_flushed) spdlog::warn("{}", *applied->folder_not_flushed);

  {
    // Whatever save is loaded now loses the caches that hold contents of a save file.
    auto world = state.lock();
    if (world.world()) world.world()->summary.reset();
  }

  const stationeers::ApplyResult& result = *applied;
  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  json::write_u32_field(object, "things_modified", result.things_modified);
  json::write_u32_field(object, "atmospheres_modified", result.atmospheres_modified);
  json::write_bool_field(object, "time_set", result.time_set);
  json::write_u32_field(object, "veins_touched", result.veins_touched);
  json::write_u32_field(object, "blocks_restored", result.blocks_restored);
  json::write_u32_field(object, "voxels_refilled", result.voxels_refilled);
  json::write_text_field(object, "backup_path", result.backup_path);
  json::end_json_object(object);
  return out;
}

}  // namespace quillmoor
