// Edits and safe save writing: one text edit applied end to end with
// cmd_apply_edits through the dispatcher (after cmd_load_world), on a generated
// save whose world.xml is about 200 MB, against two floors measured in the
// same run: inflating world.xml and deflating it again at level 6 with the
// save writer's parallel Deflate on the same cores (the floor the edit is held
// to), and with zlib in one call on one core. Each phase runs in a fresh
// process (support/bench_process.hpp), cold (one run that pays for faulting
// its memory in, as one command in the program does) and warm (heap pages kept
// from an unmeasured first run). The sides run in turn and the best time of
// each is compared. Prints MB/s of world.xml, the ratios to the floors and the
// peak memory of each.
//
// The edit's run includes what the floors leave out on purpose: the backup
// copy, the rewrite, the other entries, writing and flushing the new archive
// and the folder. The floors are the work no writer of a new Deflate archive
// can avoid; they hold world.xml and its compressed bytes whole, where the
// edit of a world.xml of 32 MiB or more holds only the compressed bytes.
//
//   apply_edits [--mb N] [--smoke]   (world.xml size in MB, default 200; --smoke: 4 MB)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/edits/apply_edits.hpp"
#include "archive/parallel_deflate.hpp"
#include "support/bench_process.hpp"
#include "support/floor.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;

using bench::fail, bench::kWarmRuns;

constexpr bench::Program kProgram{"apply_edits", "usage: apply_edits [--mb N] [--smoke]\n"};

// world.xml inflated whole, then deflated at level 6 by `deflate` (a Buffer
// in, the compressed size out).
template <typename Deflate>
int run_floor(const std::vector<std::string>& args, Deflate deflate) {
  const bench::Mode mode = bench::mode_from(args.at(0));
  const std::string& save_path = args.at(1);
  bench::Buffer xml;
  auto body = [&] {
    std::size_t packed = 0;
    const bench::Measurement m = bench::measure([&] {
      xml = bench::inflate_entry(save_path, "world.xml");
      packed = deflate(xml);
    });
    if (packed == 0 || packed >= xml.size) fail("deflate gave " + std::to_string(packed) + " bytes");
    return m;
  };
  auto between = [&] { xml = bench::Buffer(); };
  bench::run_measured(mode, kWarmRuns, body, between);
  return 0;
}

// zlib in one call, on one core.
int phase_floor(const std::vector<std::string>& args) {
  bench::Buffer packed;
  return run_floor(args, [&](const bench::Buffer& xml) {
    packed = bench::deflate_level6(xml);
    return packed.size;
  });
}

// The save writer's Deflate of a large entry: 4 MiB chunks on all cores.
int phase_parallel_floor(const std::vector<std::string>& args) {
  std::string packed;
  return run_floor(args, [&](const bench::Buffer& xml) {
    auto deflated = stationeers::detail::deflate_raw(std::string_view(xml.bytes.get(), xml.size), 6);
    if (!deflated) fail(stationeers::detail::to_string(deflated.error()));
    packed = std::move(deflated->data);
    return packed.size();
  });
}

// The save is loaded once, unmeasured; each measured run applies one new text
// to the CustomName of a thing about halfway through world.xml.
int phase_apply(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const bench::Mode mode = bench::mode_from(args.at(0));
  const std::string& save_path = args.at(1);
  const std::string& reference_id = args.at(2);
  const std::string run_tag = args.at(3);

  quillmoor::AppState state;
  const auto loaded =
      quillmoor::invoke_handler(state, "cmd_load_world", {nlohmann::json{{"savePath", save_path}}.dump()});
  if (!loaded || !loaded->ok) fail("cmd_load_world failed: " + (loaded ? loaded->body : std::string("no reply")));

  int edit_number = 0;
  std::string backup_path;
  auto body = [&] {
    // An ampersand, so the new text is escaped on its way in.
    const std::string value = "Bench & edit " + run_tag + "." + std::to_string(++edit_number);
    const nlohmann::json edits = {
        {"edits",
         {{{"kind", "SetThingText"}, {"reference_id", reference_id}, {"child", "CustomName"}, {"value", value}}}}};
    const quillmoor::CommandPayload payload{edits.dump()};
    std::optional<quillmoor::Reply> reply;
    const bench::Measurement m =
        bench::measure([&] { reply = quillmoor::invoke_handler(state, "cmd_apply_edits", payload); });

    if (!reply || !reply->ok) fail("cmd_apply_edits failed: " + (reply ? reply->body : std::string("no reply")));
    const nlohmann::json answer = nlohmann::json::parse(reply->body);
    if (answer.at("things_modified").get<std::uint32_t>() != 1) fail("things_modified is not 1: " + reply->body);
    backup_path = answer.at("backup_path").get<std::string>();
    if (backup_path.empty() || !std::filesystem::is_regular_file(backup_path)) fail("no backup: " + reply->body);
    // The new save holds the edit, escaped.
    auto xml = stationeers::read_archive_entry(save_path, "world.xml");
    if (!xml) fail(stationeers::to_string(xml.error()));
    const std::string expected = "<CustomName>Bench &amp; edit " + run_tag + "." + std::to_string(edit_number) +
                                 "</CustomName>";
    if (xml->find(expected) == std::string::npos) fail("the edit is not in the new world.xml");
    return m;
  };
  // Backups pile up otherwise: one full copy of the save per run.
  auto between = [&] {
    std::error_code ignored;
    std::filesystem::remove(backup_path, ignored);
  };
  bench::run_measured(mode, kWarmRuns, body, between);
  return 0;
}

// Where the time of one edit goes: the same edit through stationeers::apply_edits
// (the command's core, without the dispatcher), timed at each step the save
// writer passes. Prints one line per stage; reports the whole as its measurement.
int phase_stages(const std::vector<std::string>& args) {
  const bench::Mode mode = bench::mode_from(args.at(0));
  const std::string& save_path = args.at(1);
  const std::string& reference_id = args.at(2);
  const std::string run_tag = args.at(3);

  using Clock = std::chrono::steady_clock;
  struct Mark {
    const char* stage;
    Clock::time_point at;
  };
  std::vector<Mark> marks;
  stationeers::SaveWriterHooks hooks;
  hooks.at_step = [&](stationeers::SaveStep step) {
    const char* stage = "";
    switch (step) {
      case stationeers::SaveStep::BackupCreated: stage = "read world.xml, rewrite (streamed: deflate)"; break;
      case stationeers::SaveStep::BackupWritten: stage = "backup copy, flushed"; break;
      case stationeers::SaveStep::TemporaryCreated: stage = "deflate what is in memory, create the temp"; break;
      case stationeers::SaveStep::TemporaryPartlyWritten: stage = "write the new archive's first MiB"; break;
      case stationeers::SaveStep::TemporaryWritten: stage = "write the rest (kept entries), flushed"; break;
      case stationeers::SaveStep::Renamed: stage = "rename over the save"; break;
      case stationeers::SaveStep::FolderSynced: stage = "flush the folder"; break;
    }
    marks.push_back({stage, Clock::now()});
    return std::error_code{};
  };
  int edit_number = 0;
  std::string backup_path;
  auto body = [&](bool print) {
    const std::vector<stationeers::Edit> edits = {stationeers::SetThingText{
        reference_id, "CustomName", "Bench stage " + run_tag + "." + std::to_string(++edit_number)}};
    marks.clear();
    Clock::time_point start;
    std::optional<stationeers::Result<stationeers::ApplyResult, stationeers::ApplyEditsError>> result;
    const bench::Measurement m = bench::measure([&] {
      start = Clock::now();
      result.emplace(stationeers::apply_edits(save_path, edits, {}, hooks));
    });
    if (!*result) fail(stationeers::to_string(result->error()));
    backup_path = (*result)->backup_path;
    if (!print) return m;
    Clock::time_point last = start;
    for (const Mark& mark : marks) {
      std::printf("  %s %-44s %.3f s\n", std::string(bench::to_string(mode)).c_str(), mark.stage,
                  std::chrono::duration<double>(mark.at - last).count());
      last = mark.at;
    }
    std::printf("  %s %-44s %.3f s\n", std::string(bench::to_string(mode)).c_str(), "whole edit", m.seconds);
    return m;
  };
  auto between = [&] {
    std::error_code ignored;
    std::filesystem::remove(backup_path, ignored);
  };
  // One measured run is enough for a breakdown.
  if (mode == bench::Mode::Warm) {
    bench::keep_freed_heap_pages();
    body(false);
    between();
  }
  bench::report(body(true));
  between();
  return 0;
}

int run(const bench::Options& options) {
  const bench::GeneratedSave save(options);
  if (save.facts.edit_reference_id.empty()) throw std::runtime_error("the generator found no thing to edit");
  const double save_mib = std::filesystem::file_size(save.path) / bench::kMiB;
  std::printf("world.xml: %.1f MB, %llu things; save: %.1f MB (world.xml compresses %.1fx)\n", save.xml_mib,
              static_cast<unsigned long long>(save.facts.things), save_mib, save.xml_mib / save_mib);
  std::printf("edit: SetThingText CustomName of thing %s\n", save.facts.edit_reference_id.c_str());

  // Per side, per mode (cold, warm).
  struct Side {
    const char* phase;
    const char* title;
    bench::PhaseSummary runs[2];
  };
  Side sides[] = {{"parallel_floor", "floor (inflate world.xml + the writer's parallel Deflate, level 6)", {}},
                  {"floor", "single-core floor (inflate world.xml + zlib deflate level 6)", {}},
                  {"apply", "cmd_apply_edits through the dispatcher (one text edit, backup, new archive, flushes)", {}}};
  Side& parallel_floor = sides[0];
  Side& single_floor = sides[1];
  Side& apply = sides[2];
  int run_number = 0;
  for (int round = 0; round < options.rounds(); ++round) {
    for (bench::Mode mode : {bench::Mode::Cold, bench::Mode::Warm}) {
      const std::string mode_text(bench::to_string(mode));
      for (Side& side : sides) {
        std::vector<std::string> args = {mode_text, save.path};
        if (&side == &apply) {
          args.push_back(save.facts.edit_reference_id);
          args.push_back(std::to_string(++run_number));
        }
        const auto m = bench::run_phase(side.phase, args);
        if (!m) return 1;
        side.runs[static_cast<int>(mode)].add(*m);
      }
    }
  }

  constexpr int kCold = static_cast<int>(bench::Mode::Cold);
  constexpr int kWarm = static_cast<int>(bench::Mode::Warm);
  bool peaks_reset = true;
  for (const Side& side : sides) peaks_reset = peaks_reset && side.runs[kCold].peak_reset;
  const char* peak_kind = peaks_reset ? "peak" : "process peak";
  for (const Side& side : sides) {
    const bench::PhaseSummary& cold = side.runs[kCold];
    const bench::PhaseSummary& warm = side.runs[kWarm];
    std::printf("%s\n", side.title);
    std::printf("  cold: best %.3f s, %.1f MB/s; %s %.1f MB (%.2fx world.xml)\n", cold.best_seconds,
                save.xml_mib / cold.best_seconds, peak_kind, cold.peak_mib, cold.peak_mib / save.xml_mib);
    std::printf("  warm: best %.3f s, %.1f MB/s; %s %.1f MB\n", warm.best_seconds, save.xml_mib / warm.best_seconds,
                peak_kind, warm.peak_mib);
  }
  auto ratio = [&](const Side& floor, int mode) {
    return apply.runs[mode].best_seconds / floor.runs[mode].best_seconds;
  };
  std::printf("ratio to the floor (aim: at most 2x): cold %.2fx, warm %.2fx\n", ratio(parallel_floor, kCold),
              ratio(parallel_floor, kWarm));
  std::printf("ratio to the single-core floor: cold %.2fx, warm %.2fx\n", ratio(single_floor, kCold),
              ratio(single_floor, kWarm));
  const double apply_peak = std::max(apply.runs[kCold].peak_mib, apply.runs[kWarm].peak_mib);
  std::printf("edit's %s (aim: under 128 MiB): %.1f MiB\n", peak_kind, apply_peak);

  std::printf("stages of one edit (stationeers::apply_edits, one more run of each kind)\n");
  for (bench::Mode mode : {bench::Mode::Cold, bench::Mode::Warm}) {
    if (!bench::run_phase("stages", {std::string(bench::to_string(mode)), save.path, save.facts.edit_reference_id,
                                     std::to_string(++run_number)})) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run,
                            {{"floor", phase_floor},
                             {"parallel_floor", phase_parallel_floor},
                             {"apply", phase_apply},
                             {"stages", phase_stages}});
}
