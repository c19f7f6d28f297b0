// A whole session on one save, as a user goes through it: the save opened,
// its contents detailed, the maps drawn (terrain snapshot, world and battery
// overlays), the veins the game would place simulated, and one edit of each
// entry saved (a text of world.xml, the time in world_meta.xml, mined ore of
// terrain.dat restored), all in one process against one application state.
// The floor is the same commands each in a fresh process of its own, as the
// benchmarks world_summary, world_detail, terrain, simulate and apply_edits
// measure them, in the same run. The session keeps its caches from one
// command to the next, yet its peak memory must stay under the sum of the
// commands' own peaks: nothing is held twice, and nothing is left behind.
// Prints the session's time and peak against the sum of the commands'.
//
//   session [--smoke] [--mb N]   (default 200 MB of world.xml and leaves of
//                                 1 m; --smoke: 4 MB and leaves of 8 m)

#include <malloc.h>  // malloc_trim: a phase starts from a heap that gave its free pages back

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/logging.hpp"
#include "stationeers/ores/mineables.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "support/bench_process.hpp"
#include "support/command_session.hpp"
#include "support/game_files.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;

constexpr bench::Program kProgram{"session", "usage: session [--smoke] [--mb N]\n"};
constexpr const char* kWorld = "Mars2";  // the generated world_meta.xml's world

using bench::fail;

// Veins in a corner of the world where the generated bases do not reach (they
// lie within 1,600 m of the middle), their first blocks mined out, so that
// the restore of the session has ore to put back and no structure in its way.
std::string terrain_dat() {
  stationeers::TerrainArchive archive;
  archive.max_depth = 12;
  archive.size = 4096;
  for (int i = 0; i < 64; ++i) {
    stationeers::TerrainVein vein;
    vein.position = {static_cast<std::int16_t>(i * 3 - 1990), 100, static_cast<std::int16_t>(i % 8 * 5 + 1900)};
    vein.second_point = vein.position;
    vein.mineable_id = stationeers::mineable_id("DefaultIronVein");
    for (int b = 0; b < 24; ++b) {
      vein.blocks.push_back({static_cast<std::uint8_t>(126 + b % 4), static_cast<std::uint8_t>(126 + b / 4 % 3),
                             static_cast<std::uint8_t>(126 + b / 12), 0, b >= 6});
    }
    archive.veins.push_back(std::move(vein));
  }
  return stationeers::write_terrain_archive(archive);
}

std::string edits_json(const std::string& reference_id) {
  return nlohmann::json{{"edits",
                         {{{"kind", "SetThingText"}, {"reference_id", reference_id}, {"child", "CustomName"},
                           {"value", "Session & edit"}},
                          {{"kind", "SetWorldTime"}, {"date_time", 638412345678901234LL + 864000000000LL},
                           {"days_past", 213}},
                          {{"kind", "RestoreOresInBox"}, {"x_min", -2000}, {"x_max", -1790}, {"y_min", 0},
                           {"y_max", 200}, {"z_min", 1890}, {"z_max", 1945}}}}}
      .dump();
}

struct SessionFiles {
  std::filesystem::path profile;
  std::string edit_reference_id;
};

std::string load_args(const std::filesystem::path& profile) {
  return nlohmann::json{{"savePath", bench::profile_save_path(profile).string()}}.dump();
}

// What a command needs done before it, unmeasured, in a fresh process.
void prepare(bench::CommandSession& session, const std::string& command, const std::filesystem::path& profile) {
  if (command == "cmd_load_world" || command == "cmd_load_world_detail") return;
  session.call("cmd_load_world", load_args(profile));
  if (command == "cmd_get_simulated_veins") session.call("cmd_get_terrain_snapshot");
}

// One command in a fresh process, after what it needs: the commands' floor.
int phase_command(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const std::filesystem::path profile = args.at(0);
  const std::string& command = args.at(1);
  const std::string& reference_id = args.at(2);
  bench::CommandSession session(profile);
  prepare(session, command, profile);
  std::string call_args = "{}";
  if (command == "cmd_load_world" || command == "cmd_load_world_detail") call_args = load_args(profile);
  if (command == "cmd_apply_edits") call_args = edits_json(reference_id);
  malloc_trim(0);
  bench::report(bench::measure([&] { session.call(command, call_args); }));
  return 0;
}

// Every command in turn in one process, against one state.
int phase_session(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const std::filesystem::path profile = args.at(0);
  const std::string& reference_id = args.at(1);
  bench::CommandSession session(profile);
  std::string applied;
  malloc_trim(0);
  bench::report(bench::measure([&] {
    session.call("cmd_load_world", load_args(profile));
    session.call("cmd_load_world_detail", load_args(profile));
    session.call("cmd_get_terrain_snapshot");
    session.call("cmd_get_world_overlay");
    session.call("cmd_get_battery_overlay");
    session.call("cmd_get_simulated_veins");
    applied = session.call("cmd_apply_edits", edits_json(reference_id));
  }));
  const nlohmann::json answer = nlohmann::json::parse(applied);
  if (answer.at("things_modified") != 1 || !answer.at("time_set").get<bool>() || answer.at("blocks_restored") == 0) {
    fail("the edits did not all land: " + applied);
  }
  return 0;
}

SessionFiles write_files(const std::filesystem::path& folder, const bench::Options& options) {
  SessionFiles files{folder / "profile", {}};
  const bench::BaseTerrainFiles terrain = bench::write_base_terrain(
      bench::profile_terrain_folder(files.profile, kWorld), bench::base_terrain_shape(options));
  const std::filesystem::path assets = bench::profile_streaming_assets(files.profile);
  if (!bench::write_whole_file(assets / "Data/mineables.xml", bench::kMineablesXml) ||
      !bench::write_whole_file(assets / "Worlds" / kWorld / (std::string(kWorld) + ".xml"), bench::kWorldRulesXml)) {
    fail("cannot write the installation's files");
  }

  const std::filesystem::path save = bench::profile_save_path(files.profile);
  std::filesystem::create_directories(save.parent_path());
  bench::GeneratedWorld world = bench::generate_world_xml(static_cast<std::size_t>(options.mb * bench::kMiB));
  const std::string meta = bench::generate_world_meta(world);
  const std::string terrain_entry = terrain_dat();
  bench::write_save_archive(save, {{"world_meta.xml", meta}, {"world.xml", world.xml}, {"terrain.dat", terrain_entry}});
  files.edit_reference_id = world.edit_reference_id;
  std::printf("world.xml: %.1f MB, %llu things; base terrain: %zu clusters, %.1f MB of gzip, %.1f MB decompressed\n",
              world.xml.size() / bench::kMiB, static_cast<unsigned long long>(world.things), terrain.clusters,
              terrain.packed_bytes / bench::kMiB, terrain.raw_bytes / bench::kMiB);
  return files;
}

int run(const bench::Options& options) {
  bench::TempFolder folder;
  const bench::Options sized = [&] {
    bench::Options o = options;
    if (options.smoke) o.mb = 4;
    return o;
  }();
  const SessionFiles files = write_files(folder.path(), sized);
  // The saving command changes the save: each phase starts from this copy.
  const std::filesystem::path save = bench::profile_save_path(files.profile);
  const std::filesystem::path pristine = folder.path() / "pristine.save";
  std::filesystem::copy_file(save, pristine);
  auto restore_save = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(save.parent_path())) {
      std::filesystem::remove(entry.path());
    }
    std::filesystem::copy_file(pristine, save);
  };

  const std::vector<std::string> commands = {"cmd_load_world", "cmd_load_world_detail", "cmd_get_terrain_snapshot",
                                             "cmd_get_simulated_veins", "cmd_apply_edits"};
  double floor_seconds = 0;
  double floor_mib = 0;
  bool peaks_reset = true;
  for (const std::string& command : commands) {
    const auto runs = bench::run_phase("command", {files.profile.string(), command, files.edit_reference_id});
    restore_save();
    if (!runs || runs->empty()) return 1;
    const bench::Measurement& m = runs->front();
    std::printf("  %s alone: %.3f s, peak %.1f MB\n", command.c_str(), m.seconds, m.own_peak_mib());
    floor_seconds += m.seconds;
    floor_mib += m.own_peak_mib();
    peaks_reset = peaks_reset && m.peak_reset;
  }
  const auto session = bench::run_phase("session", {files.profile.string(), files.edit_reference_id});
  if (!session || session->empty()) return 1;
  const bench::Measurement& m = session->front();
  peaks_reset = peaks_reset && m.peak_reset;

  const char* peak_kind = peaks_reset ? "peak" : "process peak";
  std::printf("floor (each command alone, in a fresh process): %.3f s together; %s %.1f MB together\n", floor_seconds,
              peak_kind, floor_mib);
  std::printf("session (every command against one state, with the overlays): %.3f s, %.1f MB/s of world.xml; %s %.1f MB\n",
              m.seconds, sized.mb / m.seconds, peak_kind, m.own_peak_mib());
  std::printf("ratio to floor: time %.2fx; peak memory %.2fx (%s the sum of the commands' peaks)\n",
              m.seconds / floor_seconds, m.own_peak_mib() / floor_mib,
              m.own_peak_mib() < floor_mib ? "under" : "NOT under");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run, {{"command", phase_command}, {"session", phase_session}});
}
