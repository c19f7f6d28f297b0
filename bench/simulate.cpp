// The vein placement replay over a whole 4096 m world, as the simulated-veins
// command runs it: a generated base terrain of 16 ground clusters of the
// game's size (leaves down to single voxels), preloaded as the terrain
// snapshot leaves it, and placement rules of the game's shapes (surface
// rules, depth bands, a region rule, a world file refining the installation's
// rules). The replay is timed on one worker and on all cores, against the
// floor of the replay's own random numbers: seeding one generator per chunk
// that the replay accepted and drawing as many samples as it drew, serially.
// Each phase runs in a fresh process (support/bench_process.hpp), once per
// round; the best time of each is compared. Prints veins/s, the speed-up,
// the ratio to the floor, the peak memory and the machine's load.
//
// The terrain and rules lie in an installation beside a save of their world
// that records a vein at every thousandth simulated point, so the same run
// also times cmd_get_simulated_veins end to end through the dispatcher: the
// first call after the terrain snapshot (replay, rows without the recorded
// veins, JSON answer) and a later one (the kept veins: rows and answer only),
// against the replay on all cores.
//
//   simulate [--smoke]   (--smoke: the same world with leaves of 8 m)

#include <malloc.h>  // malloc_trim: the preload's freed buffers go back before the clock starts
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state/logging.hpp"
#include "stationeers/ores/subtractive_random.hpp"
#include "stationeers/ores/vein_rules.hpp"
#include "stationeers/ores/vein_simulation.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/fixtures/base_terrain.hpp"
#include "support/bench_process.hpp"
#include "support/command_session.hpp"
#include "support/game_files.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;

using bench::fail;

constexpr bench::Program kProgram{"simulate", "usage: simulate [--smoke]\n"};

constexpr std::int32_t kWorldSeed = 1375712;

stationeers::VeinRules game_rules() {
  auto rules = stationeers::build_vein_rules(bench::kMineablesXml, std::string_view(bench::kWorldRulesXml));
  if (!rules) fail(stationeers::to_string(rules.error()));
  return std::move(*rules);
}

stationeers::MasterClusterStore preloaded_store(const std::filesystem::path& terrain) {
  stationeers::MasterClusterStore store = stationeers::open_master_cluster_store(terrain, 4096);
  auto loaded = stationeers::preload_master_clusters(store);
  if (!loaded) fail(stationeers::to_string(loaded.error()));
  return store;
}

// User and system time of the whole process so far.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The replay on `threads` workers, over a store preloaded before the clock
// starts (the terrain snapshot leaves it so).
int phase_simulate(const std::vector<std::string>& args) {
  const std::filesystem::path terrain = args.at(0);
  const auto threads = static_cast<std::size_t>(std::stoul(args.at(1)));
  tbb::global_control workers(tbb::global_control::max_allowed_parallelism, threads);
  const stationeers::VeinRules rules = game_rules();
  const stationeers::MasterClusterStore store = preloaded_store(terrain);
  const stationeers::SimulationContext context{rules, &store, kWorldSeed, 4096, false};
  // Otherwise the replay's memory would reuse the pages the preload freed and
  // its own peak would read low.
  malloc_trim(0);
  stationeers::SimulationResult result;
  const double cpu_before = cpu_seconds();
  const bench::Measurement m = bench::measure([&] { result = stationeers::simulate_world_veins(context); });
  // CPU time against wall time tells lost parallel work from a busy machine.
  std::printf("  %zu worker(s): %.3f s wall, %.3f s of CPU; process peak %.1f MB with the base terrain, veins %.1f MB\n",
              threads, m.seconds, cpu_seconds() - cpu_before, m.peak_kb / 1024.0,
              result.veins.size() * sizeof(stationeers::PlacedVein) / bench::kMiB);
  bench::report(m);
  return 0;
}

// The floor: the replay's random numbers alone. A generator seeded per chunk
// the replay accepted, and as many samples as the replay drew (one per rule
// and chunk for the attempt count, four per attempt), serially.
int phase_floor(const std::vector<std::string>& args) {
  const auto chunks = static_cast<std::uint32_t>(std::stoul(args.at(0)));
  const auto draws = std::stoull(args.at(1));
  const std::uint64_t per_chunk = chunks == 0 ? 0 : draws / chunks;
  std::int64_t sum = 0;
  bench::report(bench::measure([&] {
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
      stationeers::SubtractiveRandom random(static_cast<std::int32_t>(chunk * 2654435761u));
      for (std::uint64_t i = 0; i < per_chunk; ++i) sum += random.next_raw();
    }
  }));
  if (chunks > 0 && sum == 0) fail("no numbers drawn");
  return 0;
}

// The installation's files beside the terrain, and a save of the world that
// records a vein at every thousandth point of `placed`; the number recorded.
std::size_t write_installation_and_save(const std::filesystem::path& profile,
                                        const std::vector<stationeers::PlacedVein>& placed) {
  const std::filesystem::path assets = bench::profile_streaming_assets(profile);
  if (!bench::write_whole_file(assets / "Data/mineables.xml", bench::kMineablesXml) ||
      !bench::write_whole_file(assets / "Worlds/Mars/Mars.xml", bench::kWorldRulesXml)) {
    fail("cannot write the installation's files");
  }
  stationeers::TerrainArchive terrain;
  for (std::size_t i = 0; i < placed.size(); i += 1000) {
    const stationeers::TerrainPoint point{static_cast<std::int16_t>(placed[i].x), static_cast<std::int16_t>(placed[i].y),
                                          static_cast<std::int16_t>(placed[i].z)};
    terrain.veins.push_back({point, point, stationeers::mineable_id("DefaultIronVein"), {}});
  }
  const std::string meta = "<WorldMetaData><WorldName>Mars</WorldName></WorldMetaData>";
  const std::string world = "<WorldData><WorldSeed>" + std::to_string(kWorldSeed) + "</WorldSeed></WorldData>";
  const std::string terrain_dat = stationeers::write_terrain_archive(terrain);
  const std::filesystem::path save = bench::profile_save_path(profile);
  std::filesystem::create_directories(save.parent_path());
  bench::write_save_archive(save, {{"world_meta.xml", meta}, {"world.xml", world}, {"terrain.dat", terrain_dat}});
  return terrain.veins.size();
}

// cmd_get_simulated_veins on the save, on `threads` workers, after the
// terrain snapshot: the first call, or ("again") a call after one unmeasured
// call, when the simulated veins are kept. The answer's counters must be
// those of the replay less the recorded points.
int phase_command(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const std::filesystem::path profile = args.at(0);
  const auto threads = static_cast<std::size_t>(std::stoul(args.at(1)));
  const bool again = args.at(2) == "again";
  const std::string counters = args.at(3);
  tbb::global_control workers(tbb::global_control::max_allowed_parallelism, threads);
  bench::CommandSession session(profile);
  session.call("cmd_load_world", nlohmann::json{{"savePath", bench::profile_save_path(profile).string()}}.dump());
  session.call("cmd_get_terrain_snapshot");
  if (again) session.call("cmd_get_simulated_veins");
  malloc_trim(0);
  std::string answer;
  bench::report(bench::measure([&] { answer = session.call("cmd_get_simulated_veins"); }));
  if (answer.find(counters) == std::string::npos) fail("the answer's counters are not " + counters);
  if (args.size() > 4 && args[4] == "show") std::printf("simulated veins answer: %.1f MB of JSON\n", answer.size() / bench::kMiB);
  return 0;
}

int run(const bench::Options& options) {
  const bench::GeneratedTerrain generated(options, "Mars");
  std::printf("base terrain: %zu clusters, %.1f MB of gzip; rules: %zu, world seed %d\n", generated.facts.clusters,
              generated.facts.packed_bytes / bench::kMiB, game_rules().rules.size(), kWorldSeed);
  bench::print_load_average_with_cores("before");

  // The counts of one replay, for the floor and for veins/s.
  std::size_t veins = 0;
  std::uint32_t accepted_chunks = 0;
  std::uint64_t draws = 0;
  std::string counters;
  {
    const stationeers::VeinRules rules = game_rules();
    const stationeers::MasterClusterStore store = preloaded_store(generated.terrain);
    const stationeers::SimulationResult result =
        stationeers::simulate_world_veins(stationeers::SimulationContext{rules, &store, kWorldSeed, 4096, false});
    veins = result.veins.size();
    accepted_chunks = result.counters.clusters_accepted;
    // An upper bound of one attempt-count draw per rule and accepted chunk.
    draws = std::uint64_t{result.counters.candidates_generated} * 4 +
            std::uint64_t{result.counters.clusters_accepted} * rules.rules.size();
    std::printf("replay: %u chunks scanned, %u accepted, %u attempts, %u rejected by density, %u by dedup, %zu veins\n",
                result.counters.clusters_scanned, result.counters.clusters_accepted,
                result.counters.candidates_generated, result.counters.candidates_rejected_by_density,
                result.counters.candidates_rejected_by_dedup, veins);
    const std::size_t recorded = write_installation_and_save(generated.profile, result.veins);
    counters = "\"candidates_rejected_by_dedup\":" + std::to_string(recorded) +
               ",\"veins_accepted\":" + std::to_string(veins) + "}";
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  bench::PhaseSummary floor, one, all, first_call, later_call;
  for (int round = 0; round < options.rounds(); ++round) {
    // In this order, every one of them even when an earlier one failed.
    const bool ran[] = {
        bench::run_phase_into(floor, "floor", {std::to_string(accepted_chunks), std::to_string(draws)}),
        bench::run_phase_into(one, "simulate", {generated.terrain.string(), "1"}),
        bench::run_phase_into(all, "simulate", {generated.terrain.string(), std::to_string(cores)}),
        bench::run_phase_into(
            first_call, "command",
            {generated.profile.string(), std::to_string(cores), "first", counters, round == 0 ? "show" : "quiet"}),
        bench::run_phase_into(later_call, "command",
                              {generated.profile.string(), std::to_string(cores), "again", counters}),
    };
    if (std::count(std::begin(ran), std::end(ran), false) > 0) return 1;
  }
  const char* peak_kind = one.peak_reset && all.peak_reset ? "peak" : "process peak";
  std::printf("floor (seed a generator per accepted chunk, draw the replay's samples, serially): best %.3f s\n",
              floor.best_seconds);
  std::printf("replay, 1 worker: best %.3f s, %.0f veins/s; %s %.1f MB\n", one.best_seconds, veins / one.best_seconds,
              peak_kind, one.peak_mib);
  std::printf("replay, %u workers: best %.3f s, %.0f veins/s; %s %.1f MB\n", cores, all.best_seconds,
              veins / all.best_seconds, peak_kind, all.peak_mib);
  const double speedup = one.best_seconds / all.best_seconds;
  std::printf("speed-up: %.2fx on %u workers, %.2f per core (aim: at least 0.75 per core)\n", speedup, cores,
              speedup / cores);
  std::printf("ratio to floor: 1 worker %.2fx; whole world on %u workers %.3f s (aim: under 1.5 s on 8)\n",
              one.best_seconds / floor.best_seconds, cores, all.best_seconds);
  const double veins_mib = veins * sizeof(stationeers::PlacedVein) / bench::kMiB;
  std::printf("peak memory of the replay: %.2fx the veins' %.1f MB (the parts and the joined list)\n",
              std::max(one.peak_mib, all.peak_mib) / veins_mib, veins_mib);
  std::printf("cmd_get_simulated_veins, first call of a save, %u workers: best %.3f s, %.2fx the replay; %s %.1f MB\n",
              cores, first_call.best_seconds, first_call.best_seconds / all.best_seconds, peak_kind, first_call.peak_mib);
  std::printf("cmd_get_simulated_veins, veins kept, %u workers: best %.3f s, %.2fx the replay, %.0f veins/s\n", cores,
              later_call.best_seconds, later_call.best_seconds / all.best_seconds, veins / later_call.best_seconds);
  bench::print_load_average("after");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run,
                            {{"floor", phase_floor}, {"simulate", phase_simulate}, {"command", phase_command}});
}
