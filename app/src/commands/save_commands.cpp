/*
 * Lists the saves and installations found, reads one save's metadata, and loads a save into the
 * shared AppState. Loading goes through stages: the archive is read into SaveContents, an
 * installation is chosen for its world, the answer is written, and only then is the state locked
 * and its world replaced. Writers that put out paths return JsonWritten, since a path may not be
 * expressible as JSON text; each such result must be checked before the answer is used.
 */
#include "commands/save_commands.hpp"

#include <memory>
#include <utility>

#include "commands/command_failure.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/install/world_paths.hpp"
#include "stationeers/ores/ore_yield.hpp"
#include "stationeers/paths.hpp"
#include "state/app_state.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// Keeps only the error's message, worded as a command failure.
CommandResult json_error(const json::JsonError& error) { return command_failure(failure::Json{error.message}); }

using JsonWritten = stationeers::Result<void, json::JsonError>;

}  // namespace

// Has no path among its fields, so unlike the writers below it has no failure to report. It serves
// both as a whole answer and as the value of "meta" in the answer of cmd_load_world.
void serialize_world_meta(const stationeers::WorldMeta& meta, std::string& out) {
  json::JsonObject object(out);
  json::write_text_field(object, "id", meta.id);
  json::write_text_field(object, "game", meta.game);
  json::write_text_field(object, "game_version", meta.game_version);
  json::write_i64_field(object, "date_time_ticks", meta.date_time_ticks);
  json::write_i32_field(object, "days_past", meta.days_past);
  json::write_text_field(object, "world_name", meta.world_name);
  json::write_text_field(object, "world_file_name", meta.world_file_name);
  json::write_text_field(object, "workshop_file_handle", meta.workshop_file_handle);
  json::write_i32_field(object, "number_of_rooms", meta.number_of_rooms);
  json::write_i32_field(object, "number_of_pipe_networks", meta.number_of_pipe_networks);
  json::write_i32_field(object, "number_of_cable_networks", meta.number_of_cable_networks);
  json::write_i32_field(object, "number_of_things", meta.number_of_things);
  json::write_i32_field(object, "number_of_atmospheres", meta.number_of_atmospheres);
  json::end_json_object(object);
}

// Each count becomes a two-element array rather than an object: a type "A" counted 3 times is
// written as ["A",3]. The order of `counts` is kept.
void write_thing_type_counts_field(json::JsonObject& object, std::string_view key,
                                   const std::vector<stationeers::ThingTypeCount>& counts) {
  json::write_array_field(object, key, counts, [](std::string& out, const stationeers::ThingTypeCount& count) {
    out.push_back('[');
    json::write_string(out, count.type);
    out.push_back(',');
    json::write_i64(out, count.count);
    out.push_back(']');
  });
}

namespace {

// On a path that cannot be written it returns at once and leaves an unfinished row in `out`, so
// the caller must discard the whole buffer.
JsonWritten write_install(std::string& out, const stationeers::GameInstall& install) {
  json::JsonObject row(out);
  if (auto ok = json::write_path_field(row, "root", install.root); !ok) return ok;
  if (auto ok = json::write_path_field(row, "streaming_assets", install.streaming_assets); !ok) return ok;
  json::write_text_field(row, "origin", stationeers::to_string(install.origin));
  json::end_json_object(row);
  return {};
}

// Stops at the first path that fails, as write_install does. The backups go through
// json::write_path, which can fail too, so here the array's result is checked as well.
JsonWritten write_save_folder(std::string& out, const stationeers::SaveFolder& save) {
  json::JsonObject row(out);
  json::write_text_field(row, "name", save.name);
  if (auto ok = json::write_path_field(row, "folder", save.folder); !ok) return ok;
  if (auto ok = json::write_path_field(row, "primary_save", save.primary_save); !ok) return ok;
  if (auto ok = json::write_opt_path_field(row, "autosave_dir", save.autosave_dir); !ok) return ok;
  if (auto ok = json::write_array_field(row, "backups", save.backups, json::write_path); !ok) return ok;
  json::end_json_object(row);
  return {};
}

// What cmd_load_world reads of the save, from one open of its archive.
struct SaveContents {
  stationeers::SaveOnDisk save;  // the file read, for the writes to come
  stationeers::WorldMeta meta;
  std::optional<stationeers::WorldSummary> summary;  // absent when world.xml does not read
  std::optional<std::string> summary_error;          // then: why, in the reader's words
};

// The metadata is required and the summary is not: failing to open the archive or to read the
// metadata ends the load, while a failed summary is only recorded. An open error is first turned
// into a metadata error, so both failures reach the user in the same wording.
stationeers::Result<SaveContents, std::string> read_save_contents(const std::string& save_path) {
  auto archive = stationeers::SaveArchive::open(save_path);
  if (!archive) return stationeers::unexpected(
        stationeers::to_string(stationeers::world_meta_error(archive.error())));
  auto meta = stationeers::read_world_meta(*archive);
  if (!meta) return stationeers::unexpected(stationeers::to_string(meta.error()));
  SaveContents contents{stationeers::loaded_save(*archive), std::move(meta).value(), std::nullopt, std::nullopt};
  // A world.xml that does not read leaves the save without summary; the
  // commands that need one read it again and report the failure then. The
  // answer says why at once, so that empty counts never pass for a world.
  auto summary = stationeers::load_world_summary(*archive);
  // Exactly one of `summary` and `summary_error` is set from here on.
  if (summary) {
    contents.summary = std::move(summary).value();
  } else {
    contents.summary_error = stationeers::to_string(summary.error());
  }
  return contents;
}

// The installation whose data folder holds the save's world (else the first,
// else none), and whether that world folder holds its base terrain.
struct ChosenInstall {
  // Points into the DiscoveryResult given to choose_install, which must outlive this value. Null
  // when no installation was found.
  const stationeers::GameInstall* install = nullptr;
  bool has_terrain = false;
};

// The first installation with a folder for the world wins, even if that folder lacks terrain and a
// later one has it. With installations A and B where only B has the world, B is returned; where
// neither has it, A is returned with has_terrain false.
ChosenInstall choose_install(const stationeers::DiscoveryResult& found, std::string_view world_name) {
  for (const auto& install : found.installs) {
    auto folder = stationeers::world_folder(install.streaming_assets, world_name);
    if (folder && stationeers::is_existing_folder(*folder)) {
      const auto terrain = stationeers::world_terrain_folder(install.streaming_assets, world_name);
      return {&install, stationeers::is_existing_folder(terrain.value())};
    }
  }
  if (!found.installs.empty()) return {&found.installs.front(), false};
  return {};
}

// Only reads its arguments, so the caller can still move `save` into the state afterwards. After a
// failure `out` holds a partial answer and must be dropped.
JsonWritten write_load_world_result(std::string& out, const std::string& save_path, const SaveContents& save,
                                      const ChosenInstall& chosen) {
  const std::optional<stationeers::WorldSummary>& summary = save.summary;
  json::JsonObject object(out);
  // The key is written alone because serialize_world_meta appends the complete object that forms
  // its value.
  object.key("meta");
  serialize_world_meta(save.meta, out);
  json::write_bool_field(object, "has_terrain", chosen.has_terrain);
  if (auto ok = json::write_path_field(object, "save_path", std::filesystem::path(save_path)); !ok) return ok;
  std::optional<std::filesystem::path> install_root;
  if (chosen.install != nullptr) install_root = chosen.install->root;
  if (auto ok = json::write_opt_path_field(object, "install_root", install_root); !ok) return ok;
  // Empty values for a save without summary. As named objects they let the conditionals below pick
  // a reference, so the counts of a large world are not copied.
  static const std::vector<stationeers::ThingTypeCount> no_counts;
  const std::optional<std::string> none;
  json::write_opt_text_field(object, "difficulty", summary ? summary->difficulty : none);
  // Without a summary the yield falls back to 1.0 and the counts below to 0, which a real world
  // could have as well; "summary_error" tells the two cases apart.
  json::write_mining_yield_field(object, "mining_yield", summary ? stationeers::mining_yield_for(summary->difficulty) : 1.0f);
  json::write_opt_text_field(object, "world_setting", summary ? summary->world_setting : none);
  json::write_opt_text_field(object, "start_condition", summary ? summary->start_condition : none);
  json::write_opt_text_field(object, "start_location", summary ? summary->start_location : none);
  json::write_i32_field(object, "human_count", summary ? static_cast<std::int32_t>(summary->humans.size()) : 0);
  json::write_i32_field(object, "chip_count", summary ? static_cast<std::int32_t>(summary->chip_count) : 0);
  write_thing_type_counts_field(object, "thing_type_counts", summary ? summary->thing_type_counts : no_counts);
  json::write_opt_text_field(object, "summary_error", save.summary_error);
  json::end_json_object(object);
  return {};
}

// Replaces the loaded world whole. Reloading the same save (as the page does
// after saving) keeps what was derived from the unchanged installation; only
// the save's own contents are read afresh.
void store_loaded_world(AppState& state, const std::string& save_path, SaveContents save,
                        const ChosenInstall& chosen) {
  // Built completely before the lock is taken, so only the comparison and some moves happen under
  // it. Caches not set here, such as the simulated veins and the save's terrain, start empty and
  // are filled by the commands that need them.
  LoadedWorld loaded;
  loaded.save_path = save_path;
  loaded.save_file = std::move(save.save.file);
  loaded.save_identity = save.save.loaded;
  if (chosen.install != nullptr) {
    loaded.install_root = chosen.install->root;
    loaded.streaming_assets = chosen.install->streaming_assets;
  }
  loaded.meta = std::move(save.meta);
  // Shared and const, so a holder of the previous summary can go on reading it after the world is
  // replaced. Left null without a summary; the vein simulation then reads world.xml again.
  if (save.summary) loaded.summary = std::make_shared<const stationeers::WorldSummary>(std::move(*save.summary));

  auto world = state.lock();
  auto& previous = world.world();
  // Goes up on every replacement, a reload of the same save included: 4 becomes 5.
  if (previous) loaded.generation = previous->generation + 1;
  // All four must match. The vein rules, for one, are loaded from the StreamingAssets folder by
  // world name, so a file at the same path that now holds another world must not inherit them.
  if (previous && previous->save_path == loaded.save_path && previous->install_root == loaded.install_root &&
      previous->streaming_assets == loaded.streaming_assets && previous->meta.world_name == loaded.meta.world_name) {
    // Moving out of `previous` is fine because the assignment below overwrites it before the lock
    // is released. The simulated veins are not carried over, since they depend on the seed in the
    // save's own world.xml.
    loaded.mineables = std::move(previous->mineables);
    loaded.master_clusters = std::move(previous->master_clusters);
    loaded.vein_rules = std::move(previous->vein_rules);
  }
  world.world() = std::move(loaded);
}

}  // namespace

// One path that cannot be written, in any installation or save, fails the whole answer; no
// shortened list is returned.
CommandResult cmd_discover_saves(const stationeers::EnvironmentGetter& env) {
  stationeers::DiscoveryResult found = stationeers::discover_installs_and_saves(env);
  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  if (auto ok = json::write_array_field(object, "installs", found.installs, write_install); !ok) {
    return json_error(ok.error());
  }
  if (auto ok = json::write_array_field(object, "saves", found.saves, write_save_folder); !ok) {
    return json_error(ok.error());
  }
  json::end_json_object(object);
  return out;
}

// Reads the metadata alone and takes no AppState, so a save can be inspected without disturbing
// the loaded one.
CommandResult cmd_read_world_meta(const std::string& save_path) {
  auto meta = stationeers::read_world_meta(save_path);
  if (!meta) return command_failure(stationeers::to_string(meta.error()));
  std::string out = json::new_answer_buffer();
  serialize_world_meta(*meta, out);
  return out;
}

CommandResult cmd_load_world(const std::string& save_path, AppState& state, const stationeers::EnvironmentGetter& env) {
  // Every file is read before the lock; a failure here leaves the loaded save as it was.
  auto save = read_save_contents(save_path);
  if (!save) return command_failure(std::move(save).error());
  // Finding no installation does not fail the load: `chosen` then holds null and the world is
  // stored without installation folders.
  const stationeers::DiscoveryResult found = stationeers::discover_installs_and_saves(env);
  const ChosenInstall chosen = choose_install(found, save->meta.world_name);

  // The answer is written from the values before they move into the state; an
  // answer that cannot be written (a path that is not UTF-8) still loads the save.
  std::string out = json::new_answer_buffer();
  // The result is held back rather than returned at once, so that the store below runs either way.
  auto written = write_load_world_result(out, save_path, *save, chosen);
  store_loaded_world(state, save_path, std::move(save).value(), chosen);
  // A failure returned here does not mean the old save is still loaded: the state already holds
  // the new one.
  if (!written) return json_error(written.error());
  return out;
}

}  // namespace quillmoor
