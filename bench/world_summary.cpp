// Opening a save headless: cmd_load_world through the dispatcher, on a
// generated save whose world.xml is about 200 MB (about 200k things), against
// two floors measured in the same run: inflating world.xml alone into a
// buffer of its size, and that plus parsing it in place with pugixml
// (parse_minimal). Each phase runs in a fresh
// process (support/bench_process.hpp), cold (one run that pays for faulting
// its memory in, as one command in the program does) and warm (heap pages kept
// from an unmeasured first run: the parsing work alone). The two sides run in
// turn and the best time of each is compared. Prints MB/s of world.xml, the
// ratio to the floor and the peak memory of both.
//
//   world_summary [--mb N] [--smoke]   (world.xml size in MB, default 200; --smoke: 4 MB)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef QM_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "support/bench_process.hpp"
#include "support/floor.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;

using bench::fail, bench::kWarmRuns;

constexpr bench::Program kProgram{"world_summary", "usage: world_summary [--mb N] [--smoke]\n"};

// The floor: inflate, then the least a tree parser does over the same bytes.
// The clock stops when the parse is done; freeing comes after.
int phase_floor(const std::vector<std::string>& args) {
  const bench::WorldPhase phase(args);
  bench::Buffer xml;
#ifdef QM_HAVE_PUGIXML
  auto document = std::make_unique<pugi::xml_document>();
  auto body = [&] {
    pugi::xml_parse_result parsed;
    const bench::Measurement m = bench::measure([&] {
      xml = bench::inflate_entry(phase.save_path, "world.xml");
      parsed = document->load_buffer_inplace(xml.bytes.get(), xml.size, pugi::parse_minimal);
    });
    if (!parsed) fail(std::string("pugixml: ") + parsed.description());
    std::uint64_t found = 0;
    for (pugi::xml_node node : document->child("WorldData").child("AllThings").children("ThingSaveData")) {
      (void)node;
      ++found;
    }
    if (found != phase.facts.things) {
      fail("pugixml found " + std::to_string(found) + " things, expected " + std::to_string(phase.facts.things));
    }
    return m;
  };
  auto between = [&] {
    document = std::make_unique<pugi::xml_document>();
    xml = bench::Buffer();
  };
#else
  auto body = [&] { return bench::measure([&] { xml = bench::inflate_entry(phase.save_path, "world.xml"); }); };
  auto between = [&] { xml = bench::Buffer(); };
#endif
  bench::run_measured(phase.mode, kWarmRuns, body, between);
  return 0;
}

// The floor of any reader: inflating world.xml into a buffer of its size.
int phase_inflate(const std::vector<std::string>& args) { return bench::phase_inflate_world_xml(args, kWarmRuns); }

// cmd_load_world end to end through the dispatcher, each run on a fresh state.
int phase_load(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const bench::WorldPhase phase(args);

  const quillmoor::CommandPayload payload{nlohmann::json{{"savePath", phase.save_path}}.dump()};
  auto state = std::make_unique<quillmoor::AppState>();
  auto body = [&] {
    std::optional<quillmoor::Reply> reply;
    const bench::Measurement m =
        bench::measure([&] { reply = quillmoor::invoke_handler(*state, "cmd_load_world", payload); });

    // The command goes on without a summary when world.xml fails, so check
    // that the answer and the loaded world hold what the generator wrote.
    if (!reply || !reply->ok) fail("cmd_load_world failed: " + (reply ? reply->body : std::string("no reply")));
    const nlohmann::json answer = nlohmann::json::parse(reply->body);
    std::uint64_t counted = 0;
    for (const auto& pair : answer.at("thing_type_counts")) counted += pair.at(1).get<std::uint64_t>();
    if (counted != phase.facts.things) {
      fail("type counts add up to " + std::to_string(counted) + ", expected " + std::to_string(phase.facts.things));
    }
    if (answer.at("human_count").get<std::uint64_t>() != phase.facts.humans) fail("wrong human_count");
    if (answer.at("chip_count").get<std::uint64_t>() != phase.facts.chips) fail("wrong chip_count");
    auto world = state->lock();
    if (!world.world() || !world.world()->summary) fail("no summary loaded");
    const stationeers::WorldSummary& summary = *world.world()->summary;
    if (summary.structures.size() != phase.facts.structures) fail("wrong number of structures");
    if (summary.batteries.size() != phase.facts.batteries) fail("wrong number of batteries");
    return m;
  };
  auto between = [&] { state = std::make_unique<quillmoor::AppState>(); };
  bench::run_measured(phase.mode, kWarmRuns, body, between);
  return 0;
}

int run(const bench::Options& options) {
  const bench::GeneratedSave save(options);
  const double save_mib = std::filesystem::file_size(save.path) / bench::kMiB;
  std::printf(
      "world.xml: %.1f MB, %llu things (%llu structures, %llu batteries, %llu humans, %llu chips), "
      "%llu atmospheres\n",
      save.xml_mib, static_cast<unsigned long long>(save.facts.things),
      static_cast<unsigned long long>(save.facts.structures), static_cast<unsigned long long>(save.facts.batteries),
      static_cast<unsigned long long>(save.facts.humans), static_cast<unsigned long long>(save.facts.chips),
      static_cast<unsigned long long>(save.facts.atmospheres));
  std::printf("save: %.1f MB (world.xml compresses %.1fx)\n", save_mib, save.xml_mib / save_mib);

  auto args = [&](bench::Mode mode) { return bench::world_phase_args(mode, save.path, save.facts); };
  // Cold and warm runs in turn, so a change in the machine's load during the
  // run touches both sides alike.
  bench::PhaseSummary inflate[2];
  bench::PhaseSummary floor[2];
  bench::PhaseSummary load[2];
  for (int round = 0; round < options.rounds(); ++round) {
    for (bench::Mode mode : {bench::Mode::Cold, bench::Mode::Warm}) {
      const auto i = bench::run_phase("inflate", args(mode));
      const auto f = bench::run_phase("floor", args(mode));
      const auto l = bench::run_phase("load", args(mode));
      if (!i || !f || !l) return 1;
      inflate[static_cast<int>(mode)].add(*i);
      floor[static_cast<int>(mode)].add(*f);
      load[static_cast<int>(mode)].add(*l);
    }
  }

#ifdef QM_HAVE_PUGIXML
  const char* floor_name = "floor (inflate + pugixml parse_minimal in place)";
#else
  const char* floor_name = "floor (inflate only: pugixml not found at build time)";
#endif
  const bench::PhaseSummary& cold_floor = floor[static_cast<int>(bench::Mode::Cold)];
  const bench::PhaseSummary& cold_load = load[static_cast<int>(bench::Mode::Cold)];
  const bench::PhaseSummary& warm_floor = floor[static_cast<int>(bench::Mode::Warm)];
  const bench::PhaseSummary& warm_load = load[static_cast<int>(bench::Mode::Warm)];
  const bench::PhaseSummary& cold_inflate = inflate[static_cast<int>(bench::Mode::Cold)];
  const bench::PhaseSummary& warm_inflate = inflate[static_cast<int>(bench::Mode::Warm)];
  const char* peak_kind = cold_floor.peak_reset && cold_load.peak_reset ? "peak" : "process peak";
  std::printf("inflate world.xml in-process\n");
  std::printf("  cold: best %.3f s, %.1f MB/s; %s %.1f MB\n", cold_inflate.best_seconds,
              save.xml_mib / cold_inflate.best_seconds, peak_kind, cold_inflate.peak_mib);
  std::printf("  warm: best %.3f s, %.1f MB/s\n", warm_inflate.best_seconds, save.xml_mib / warm_inflate.best_seconds);
  std::printf("%s\n", floor_name);
  std::printf("  cold: best %.3f s, %.1f MB/s; %s %.1f MB (%.2fx world.xml)\n", cold_floor.best_seconds,
              save.xml_mib / cold_floor.best_seconds, peak_kind, cold_floor.peak_mib,
              cold_floor.peak_mib / save.xml_mib);
  std::printf("  warm: best %.3f s, %.1f MB/s\n", warm_floor.best_seconds, save.xml_mib / warm_floor.best_seconds);
  std::printf("cmd_load_world through the dispatcher\n");
  std::printf("  cold: best %.3f s, %.1f MB/s; %s %.1f MB (%.2fx world.xml)\n", cold_load.best_seconds,
              save.xml_mib / cold_load.best_seconds, peak_kind, cold_load.peak_mib, cold_load.peak_mib / save.xml_mib);
  std::printf("  warm: best %.3f s, %.1f MB/s\n", warm_load.best_seconds, save.xml_mib / warm_load.best_seconds);
  std::printf("ratio to floor (aim: at most 1.0x): cold %.2fx, warm %.2fx; peak memory %.2fx\n",
              cold_load.best_seconds / cold_floor.best_seconds, warm_load.best_seconds / warm_floor.best_seconds,
              cold_load.peak_mib / cold_floor.peak_mib);
  std::printf("ratio to inflate (aim: at most 2x): cold %.2fx, warm %.2fx\n",
              cold_load.best_seconds / cold_inflate.best_seconds, warm_load.best_seconds / warm_inflate.best_seconds);
  std::printf("peak of cmd_load_world (aim: under 64 MiB): %.1f MiB\n", cold_load.peak_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run,
                            {{"inflate", phase_inflate}, {"floor", phase_floor}, {"load", phase_load}});
}
