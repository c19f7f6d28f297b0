// The detail tabs of a big save: cmd_load_world_detail through the dispatcher
// (world.xml read, parsed into every record and answered as JSON) on a
// generated save whose world.xml is about 200 MB (about 200k things), against
// the floor of inflating world.xml alone, measured in the same run. The reader
// without the answer is timed too, to show where the time goes. Each phase
// runs in a fresh process (support/bench_process.hpp), cold (one run that pays
// for faulting its memory in, as one command in the program does) and warm
// (heap pages kept from an unmeasured first run). The sides run in turn and
// the best time of each is compared. Prints MB/s of world.xml, the ratios to
// the floor, the answer's size and the peak memory.
//
//   world_detail [--mb N] [--smoke]   (world.xml size in MB, default 200; --smoke: 4 MB)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/world/world_detail.hpp"
#include "support/bench_process.hpp"
#include "support/floor.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;

using bench::fail, bench::kWarmRuns;

constexpr bench::Program kProgram{"world_detail", "usage: world_detail [--mb N] [--smoke]\n"};

std::uint64_t occurrences(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// The floor: inflating world.xml into a buffer of its size, nothing more.
int phase_floor(const std::vector<std::string>& args) { return bench::phase_inflate_world_xml(args, kWarmRuns); }

// The reader alone: the records, no answer.
int phase_reader(const std::vector<std::string>& args) {
  const bench::WorldPhase phase(args);
  std::optional<stationeers::WorldDetail> detail;
  auto body = [&] {
    const bench::Measurement m = bench::measure([&] {
      auto read = stationeers::load_world_detail(phase.save_path);
      if (!read) fail("load_world_detail failed: " + stationeers::to_string(read.error()));
      detail = std::move(read).value();
    });
    if (detail->things.size() != phase.facts.things) fail("wrong number of things");
    return m;
  };
  auto between = [&] { detail.reset(); };
  bench::run_measured(phase.mode, kWarmRuns, body, between);
  return 0;
}

// cmd_load_world_detail end to end through the dispatcher. When asked (the
// last argument "tell"), the child also prints the answer's size.
int phase_command(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const bench::WorldPhase phase(args);

  const quillmoor::CommandPayload payload{nlohmann::json{{"savePath", phase.save_path}}.dump()};
  quillmoor::AppState state;
  std::optional<quillmoor::Reply> reply;
  bool tell_size = args.size() > bench::kWorldPhaseArgs && args[bench::kWorldPhaseArgs] == "tell";
  auto body = [&] {
    const bench::Measurement m =
        bench::measure([&] { reply = quillmoor::invoke_handler(state, "cmd_load_world_detail", payload); });
    if (!reply || !reply->ok) fail("cmd_load_world_detail failed: " + (reply ? reply->body : std::string("no reply")));
    // Every record has a reference id: things, then humans and chips again, and atmospheres.
    const std::string_view answer = reply->body;
    if (!answer.starts_with(R"({"humans":[)") || !answer.ends_with("]]}") ||
        occurrences(answer, R"("reference_id":)") !=
            phase.facts.things + phase.facts.humans + phase.facts.chips + phase.facts.atmospheres) {
      fail("the answer does not hold every record");
    }
    if (tell_size) {
      std::printf("answer: %.1f MB of JSON\n", static_cast<double>(answer.size()) / bench::kMiB);
      tell_size = false;
    }
    return m;
  };
  auto between = [&] { reply.reset(); };
  bench::run_measured(phase.mode, kWarmRuns, body, between);
  return 0;
}

struct Side {
  const char* name;
  const char* phase;
  bench::PhaseSummary summary[2];

  const bench::PhaseSummary& cold() const { return summary[static_cast<int>(bench::Mode::Cold)]; }
  const bench::PhaseSummary& warm() const { return summary[static_cast<int>(bench::Mode::Warm)]; }
};

int run(const bench::Options& options) {
  const bench::GeneratedSave save(options);
  std::printf("world.xml: %.1f MB, %llu things (%llu humans, %llu chips), %llu atmospheres\n", save.xml_mib,
              static_cast<unsigned long long>(save.facts.things), static_cast<unsigned long long>(save.facts.humans),
              static_cast<unsigned long long>(save.facts.chips),
              static_cast<unsigned long long>(save.facts.atmospheres));

  Side sides[] = {{"floor (inflate world.xml)", "floor", {}},
                  {"load_world_detail (the reader alone)", "reader", {}},
                  {"cmd_load_world_detail through the dispatcher", "command", {}}};
  // The sides run in turn, cold and warm, so a change in the machine's load
  // during the run touches them alike.
  for (int round = 0; round < options.rounds(); ++round) {
    for (bench::Mode mode : {bench::Mode::Cold, bench::Mode::Warm}) {
      for (Side& side : sides) {
        std::vector<std::string> args = bench::world_phase_args(mode, save.path, save.facts);
        if (round == 0 && mode == bench::Mode::Cold) args.emplace_back("tell");
        const auto runs = bench::run_phase(side.phase, args);
        if (!runs) return 1;
        side.summary[static_cast<int>(mode)].add(*runs);
      }
    }
  }

  const Side& floor = sides[0];
  const char* peak_kind = "peak";
  for (const Side& side : sides) {
    if (!side.cold().peak_reset) peak_kind = "process peak";
  }
  for (const Side& side : sides) {
    std::printf("%s\n", side.name);
    std::printf("  cold: best %.3f s, %.1f MB/s, %.2fx the floor; %s %.1f MB (%.2fx world.xml)\n",
                side.cold().best_seconds, save.xml_mib / side.cold().best_seconds,
                side.cold().best_seconds / floor.cold().best_seconds, peak_kind, side.cold().peak_mib,
                side.cold().peak_mib / save.xml_mib);
    std::printf("  warm: best %.3f s, %.1f MB/s, %.2fx the floor\n", side.warm().best_seconds,
                save.xml_mib / side.warm().best_seconds, side.warm().best_seconds / floor.warm().best_seconds);
  }
  std::printf("ratio of cmd_load_world_detail to the floor (aim: at most 3x): cold %.2fx, warm %.2fx\n",
              sides[2].cold().best_seconds / floor.cold().best_seconds,
              sides[2].warm().best_seconds / floor.warm().best_seconds);
  std::printf("peak of cmd_load_world_detail (aim: under 128 MiB): %.1f MiB\n", sides[2].cold().peak_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run,
                            {{"floor", phase_floor}, {"reader", phase_reader}, {"command", phase_command}});
}
