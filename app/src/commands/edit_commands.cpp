/*
 * Answers two commands on the loaded world: one reports the structures that stand in a box, the
 * other writes a list of edits to the save on disk. Both start from a view taken from the state
 * and fail when there is none. The edit command locks the state briefly to turn ore names into
 * ids, releases that lock while the save is written, and locks again to drop caches that the write
 * made stale. The loaded world can change in between, so it is checked again under each lock.
 */
#include "commands/edit_commands.hpp"

#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "commands/command_failure.hpp"
#include "commands/ore_catalog.hpp"
#include "state/app_state.hpp"
#include "stationeers/edits/apply_edits.hpp"
#include "stationeers/edits/restore_box.hpp"
#include "stationeers/json/json_writer.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// Limits only the listed samples; the count still covers each blocking structure.
constexpr std::size_t kBlockedSamples = 5;

// The ids of every catalogue row whose ore name is one of `names`, byte for byte.
stationeers::MineableIdSet ids_of_ores(const stationeers::MineableTable& catalogue,
                                       const std::vector<std::string>& names) {
  stationeers::MineableIdSet ids;
  for (const auto& [id, def] : catalogue) {
    for (const std::string& name : names) {
      // Several rows can share an ore name, so the search goes on through the catalogue after a
      // match; the `break` ends only the comparison with further names. A name that matches no row
      // adds nothing, so the result can be empty.
      if (def.ore_name == name) {
        ids.insert(id);
        break;
      }
    }
  }
  return ids;
}

// Appends to `out`, so the buffer made by the caller is filled in place. Inside the array writers
// `out` is the lambda's own parameter and hides the outer one.
void write_apply_result(std::string& out, const stationeers::ApplyResult& result) {
  json::JsonObject object(out);
  json::write_u32_field(object, "things_modified", result.things_modified);
  json::write_u32_field(object, "atmospheres_modified", result.atmospheres_modified);
  json::write_bool_field(object, "time_set", result.time_set);
  json::write_u32_field(object, "veins_touched", result.veins_touched);
  json::write_u32_field(object, "blocks_restored", result.blocks_restored);
  json::write_u32_field(object, "voxels_refilled", result.voxels_refilled);
  json::write_text_field(object, "backup_path", result.backup_path);
  json::write_array_field(object, "unmatched", result.unmatched,
                          [](std::string& out, const stationeers::UnmatchedEdit& edit) {
                            json::JsonObject item(out);
                            json::write_text_field(item, "kind", edit.kind);
                            json::write_text_field(item, "reference_id", edit.reference_id);
                            json::write_text_field(item, "child", edit.child);
                            json::end_json_object(item);
                          });
  json::write_array_field(object, "warnings", result.warnings,
                          [](std::string& out, const std::string& warning) { json::write_string(out, warning); });
  json::end_json_object(object);
}

}  // namespace

// A clear box is the success, answered with the JSON text null. A blocked box is a failure, so the
// page's call is rejected with the details in the failure text. Only x and z bound the box; no
// height is taken.
CommandResult cmd_validate_restore(AppState& state, std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                                   std::int32_t z_max) {
  // The summary must be asked for, because the structures are read from it below.
  auto view = state.view(WithSummary::Yes);
  if (!view) return view_failure<failure::ReadingWorldXml>(view.error());

  std::uint64_t count = 0;
  std::vector<const stationeers::StructureInfo*> samples;
  for (const stationeers::StructureInfo& structure : view->summary->structures) {
    if (!stationeers::stands_in_box(structure, x_min, x_max, z_min, z_max)) continue;
    // Keeps the first five hits in the summary's order while counting goes on: 12 hits give a
    // count of 12 and 5 samples. The pointers refer into the summary, so `view` must outlive the
    // writing below.
    if (samples.size() < kBlockedSamples) samples.push_back(&structure);
    ++count;
  }
  if (count == 0) return std::string("null");

  std::string text;
  json::JsonObject blocked(text);
  json::write_u64_field(blocked, "count", count);
  json::write_array_field(blocked, "samples", samples, [](std::string& out, const stationeers::StructureInfo* s) {
    json::JsonObject sample(out);
    json::write_text_field(sample, "prefab", s->prefab);
    json::write_i32_field(sample, "x", stationeers::truncate_to_i32(s->x));
    json::write_i32_field(sample, "y", stationeers::truncate_to_i32(s->y));
    json::write_i32_field(sample, "z", stationeers::truncate_to_i32(s->z));
    json::end_json_object(sample);
  });
  json::end_json_object(blocked);
  // `Blocked` only borrows `text`; the failure is worded within this statement, while `text` is
  // still alive.
  return command_failure(failure::Blocked{text});
}

CommandResult cmd_apply_edits(AppState& state, EditList edits, const stationeers::SaveWriterHooks& hooks) {
  auto view = state.view();
  if (!view) return command_failure(failure::NoWorld{});

  // Ore names become ids of the loaded world's catalogue, read (under the
  // lock, as its cache is filled) only when some restore edit names ores.
  stationeers::AllowedOreSets allowed;
  if (!edits.allowed_ores.empty()) {
    auto world = state.lock();
    // The world may have been unloaded since the view was taken, so its presence is tested again
    // under the lock.
    if (!world.world()) return command_failure(failure::NoWorld{});
    LoadedWorld& loaded = *world.world();
    // Loaded once and kept with the world, so later edits that name ores reuse the catalogue.
    if (!loaded.mineables) loaded.mineables = load_ore_catalog(view->streaming_assets);
    // Each set is stored under the same position as its list of names, which ties it to its edit.
    for (const auto& [position, names] : edits.allowed_ores) allowed[position] = ids_of_ores(*loaded.mineables, names);
  }

  // An empty `save_file` means that `save_path` itself is used as the file. The identity noted in
  // the view goes along with it.
  const stationeers::SaveOnDisk save(view->save_path, view->save_file.empty() ? view->save_path : view->save_file,
                                     view->save_identity);
  // The lock above has ended with its block, so it is not held during the write.
  auto applied = stationeers::apply_edits(save, edits.edits, allowed, hooks);
  if (!applied) {
    std::string text = stationeers::to_string(applied.error());
    // Only validation errors get the "VALIDATION:" prefix; other kinds keep the core's text
    // unchanged.
    if (applied.error().kind != stationeers::ApplyEditsError::Kind::Validation) return command_failure(std::move(text));
    return command_failure(failure::Validation{text});
  }
  // The new save is in place; that the rename reported a failure, or may not
  // yet be durable, is worth a record, and the answer carries it among its
  // warnings.
  for (const std::string& warning : applied->warnings) spdlog::warn("{}", warning);

  {
    // Whatever save is loaded now loses the caches that hold contents of a save file.
    auto world = state.lock();
    if (world.world()) {
      // The next save of the same load checks against the file this one wrote.
      if (applied->save_identity && world.world()->generation == view->generation) {
        // The generation tells whether the same load is still in place. If the view saw 3 and the
        // world is now at 4, the new identity is not stored, though the caches below are still
        // dropped.
        world.world()->save_identity = applied->save_identity;
      }
      // These three are dropped together, so that later reads do not mix old contents with the new
      // file. The ore catalogue stays, as it comes from the streaming assets and not from a save.
      world.world()->summary.reset();
      world.world()->save_terrain.reset();
      world.world()->simulated_veins.reset();
    }
  }

  std::string out = json::new_answer_buffer();
  write_apply_result(out, *applied);
  return out;
}

}  // namespace quillmoor
