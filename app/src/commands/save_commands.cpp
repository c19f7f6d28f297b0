#include "commands/save_commands.hpp"

#include <system_error>
#include <utility>

#include "stationeers/paths.hpp"
#include "state/app_state.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// The world name comes from the save, so it only names a folder when it is one
// plain path component: no separator, no "." or "..", nothing empty.
bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find(':') == std::string_view::npos;
}

std::optional<std::filesystem::path> world_folder(const std::filesystem::path& streaming_assets,
                                                  std::string_view world_name) {
  if (!is_plain_component(world_name)) return std::nullopt;
  return stationeers::join_path(stationeers::join_path(streaming_assets, "Worlds"), world_name);
}

CommandResult json_error(const json::JsonError& error) { return command_failure("JSON error: " + error.message); }

}  // namespace

float mining_yield_for(const std::optional<std::string>& difficulty) {
  std::string_view text = difficulty ? std::string_view(*difficulty) : std::string_view("Normal");
  if (text == "Easy") return 2.0f;
  if (text == "Creative") return 5.0f;
  return 1.0f;
}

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

void write_thing_type_counts_field(json::JsonObject& object, std::string_view key,
                                   const std::vector<stationeers::ThingTypeCount>& counts) {
  object.key(key);
  std::string& out = object.out();
  out.push_back('[');
  bool first = true;
  for (const auto& count : counts) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('[');
    json::write_string(out, count.type);
    out.push_back(',');
    json::write_i64(out, count.count);
    out.push_back(']');
  }
  out.push_back(']');
}

CommandResult cmd_discover_saves(const stationeers::EnvironmentGetter& env) {
  stationeers::DiscoveryResult found = stationeers::discover_installs_and_saves(env);
  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  object.key("installs");
  out.push_back('[');
  for (std::size_t i = 0; i < found.installs.size(); ++i) {
    const auto& install = found.installs[i];
    if (i > 0) out.push_back(',');
    json::JsonObject row(out);
    if (auto ok = json::write_path_field(row, "root", install.root); !ok) return json_error(ok.error());
    if (auto ok = json::write_path_field(row, "streaming_assets", install.streaming_assets); !ok) {
      return json_error(ok.error());
    }
    json::write_text_field(row, "origin", stationeers::to_string(install.origin));
    json::end_json_object(row);
  }
  out.push_back(']');
  object.key("saves");
  out.push_back('[');
  for (std::size_t i = 0; i < found.saves.size(); ++i) {
    const auto& save = found.saves[i];
    if (i > 0) out.push_back(',');
    json::JsonObject row(out);
    json::write_text_field(row, "name", save.name);
    if (auto ok = json::write_path_field(row, "folder", save.folder); !ok) return json_error(ok.error());
    if (auto ok = json::write_path_field(row, "primary_save", save.primary_save); !ok) return json_error(ok.error());
    if (auto ok = json::write_opt_path_field(row, "autosave_dir", save.autosave_dir); !ok) {
      return json_error(ok.error());
    }
    row.key("backups");
    out.push_back('[');
    for (std::size_t b = 0; b < save.backups.size(); ++b) {
      if (b > 0) out.push_back(',');
      if (auto ok = json::write_path(out, save.backups[b]); !ok) return json_error(ok.error());
    }
    out.push_back(']');
    json::end_json_object(row);
  }
  out.push_back(']');
  json::end_json_object(object);
  return out;
}

CommandResult cmd_read_world_meta(const std::string& save_path) {
  auto meta = stationeers::read_world_meta(save_path);
  if (!meta) return command_failure(stationeers::format_world_meta_error(meta.error()));
  std::string out = json::new_answer_buffer();
  serialize_world_meta(*meta, out);
  return out;
}

CommandResult cmd_load_world(const std::string& save_path, AppState& state, const stationeers::EnvironmentGetter& env) {
  // Every file is read before the lock; a failure here leaves the loaded save as it was.
  auto meta = stationeers::read_world_meta(save_path);
  if (!meta) return command_failure(stationeers::format_world_meta_error(meta.error()));

  stationeers::DiscoveryResult found = stationeers::discover_installs_and_saves(env);
  const stationeers::GameInstall* chosen = nullptr;
  for (const auto& install : found.installs) {
    auto folder = world_folder(install.streaming_assets, meta->world_name);
    if (folder && stationeers::is_existing_folder(*folder)) {
      chosen = &install;
      break;
    }
  }
  bool has_terrain = false;
  if (chosen != nullptr) {
    auto folder = world_folder(chosen->streaming_assets, meta->world_name);
    has_terrain = folder && stationeers::is_existing_folder(stationeers::join_path(*folder, "Terrain"));
  } else if (!found.installs.empty()) {
    chosen = &found.installs.front();
  }

  std::optional<stationeers::WorldSummary> summary;
  if (auto loaded = stationeers::load_world_summary(save_path)) summary = std::move(loaded).value();

  // The answer is written from the values before they move into the state.
  std::string out = json::new_answer_buffer();
  json::JsonObject object(out);
  object.key("meta");
  serialize_world_meta(*meta, out);
  json::write_bool_field(object, "has_terrain", has_terrain);
  bool path_ok = true;
  json::JsonError path_error;
  if (auto ok = json::write_path_field(object, "save_path", std::filesystem::path(save_path)); !ok) {
    path_ok = false;
    path_error = ok.error();
  }
  std::optional<std::filesystem::path> install_root;
  std::optional<std::filesystem::path> streaming_assets;
  if (chosen != nullptr) {
    install_root = chosen->root;
    streaming_assets = chosen->streaming_assets;
  }
  if (path_ok) {
    if (auto ok = json::write_opt_path_field(object, "install_root", install_root); !ok) {
      path_ok = false;
      path_error = ok.error();
    }
  }
  if (path_ok) {
    static const std::vector<stationeers::ThingTypeCount> no_counts;
    const std::optional<std::string> none;
    json::write_opt_text_field(object, "difficulty", summary ? summary->difficulty : none);
    json::write_mining_yield_field(object, "mining_yield",
                                   summary ? mining_yield_for(summary->difficulty) : 1.0f);
    json::write_opt_text_field(object, "world_setting", summary ? summary->world_setting : none);
    json::write_opt_text_field(object, "start_condition", summary ? summary->start_condition : none);
    json::write_opt_text_field(object, "start_location", summary ? summary->start_location : none);
    json::write_i32_field(object, "human_count", summary ? static_cast<std::int32_t>(summary->humans.size()) : 0);
    json::write_i32_field(object, "chip_count", summary ? static_cast<std::int32_t>(summary->chip_count) : 0);
    write_thing_type_counts_field(object, "thing_type_counts", summary ? summary->thing_type_counts : no_counts);
    json::end_json_object(object);
  }

  {
    auto world = state.lock();
    LoadedWorld loaded;
    // Reloading the same save (as the page does after saving) keeps what was
    // derived from the unchanged installation; only the save's own contents
    // are read afresh.
    if (const auto& previous = world.world(); previous && previous->save_path == std::filesystem::path(save_path) &&
                                              previous->install_root == install_root &&
                                              previous->streaming_assets == streaming_assets &&
                                              previous->meta.world_name == meta->world_name) {
      loaded.mineables = std::move(previous->mineables);
    }
    loaded.save_path = save_path;
    loaded.meta = std::move(meta).value();
    loaded.install_root = std::move(install_root);
    loaded.streaming_assets = std::move(streaming_assets);
    loaded.summary = std::move(summary);
    world.world() = std::move(loaded);
  }
  if (!path_ok) return json_error(path_error);
  return out;
}

}  // namespace quillmoor
