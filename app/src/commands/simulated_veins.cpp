#include "commands/simulated_veins.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/command_failure.hpp"
#include "commands/map_rows.hpp"
#include "state/app_state.hpp"
#include "stationeers/json/json_writer.hpp"
#include "stationeers/ores/ore_yield.hpp"
#include "stationeers/ores/vein_rules.hpp"
#include "stationeers/ores/vein_simulation.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// What the answer is written from once the lock is released: rows that own
// their texts, since another load may replace the rules they came from.
struct SimulatedAnswer {
  VeinRows rows;
  std::int32_t world_seed = 0;
  std::uint32_t dropped = 0;    // simulated veins at the point of a recorded vein
  std::uint32_t simulated = 0;  // the cached simulation's veins, before that dropping
  std::uint32_t elapsed_ms = 0;
};

// A recorded vein's point as one key: terrain.dat holds 16-bit coordinates.
std::uint64_t point_key(std::int16_t x, std::int16_t y, std::int16_t z) {
  return std::uint64_t{static_cast<std::uint16_t>(x)} | std::uint64_t{static_cast<std::uint16_t>(y)} << 16 |
         std::uint64_t{static_cast<std::uint16_t>(z)} << 32;
}

// The key of a simulated vein's voxel, or none when a coordinate does not fit
// in 16 bits, where no recorded vein can lie.
std::optional<std::uint64_t> point_key(std::int32_t x, std::int32_t y, std::int32_t z) {
  auto fits = [](std::int32_t v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
  };
  if (!fits(x) || !fits(y) || !fits(z)) return std::nullopt;
  return point_key(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z));
}

// The simulated veins that the save has not recorded, as map rows, and their totals per ore.
void collect_rows(const std::vector<stationeers::PlacedVein>& simulated, const stationeers::VeinRules& rules,
                  const stationeers::TerrainArchive& terrain, SimulatedAnswer& answer) {
  std::unordered_set<std::uint64_t> recorded;
  recorded.reserve(terrain.veins.size());
  for (const stationeers::TerrainVein& vein : terrain.veins) {
    recorded.insert(point_key(vein.position.x, vein.position.y, vein.position.z));
  }

  VeinRowsBuilder rows(simulated.size());
  for (const stationeers::PlacedVein& vein : simulated) {
    if (const auto key = point_key(vein.x, vein.y, vein.z); key && recorded.contains(*key)) {
      answer.dropped = stationeers::saturating_add(answer.dropped, 1);
      continue;
    }
    const stationeers::MineableDef& def = rules.definitions[vein.definition];
    VeinRow row;
    row.world_x = vein.x;
    row.world_y = vein.y;
    row.world_z = vein.z;
    row.ore_name = def.ore_name;
    row.is_surface = vein.is_surface;
    row.is_touched = false;
    row.total_blocks = def.max_size;
    row.remaining_blocks = def.max_size;
    row.min_drop = def.min_drop;
    row.max_drop = def.max_drop;
    rows.add(std::move(row), stationeers::mean_drop_per_block<double>(def.min_drop, def.max_drop));
  }
  answer.rows = std::move(rows).finish();
  answer.simulated =
      static_cast<std::uint32_t>(std::min<std::size_t>(simulated.size(), std::numeric_limits<std::uint32_t>::max()));
}

using Failure = stationeers::Result<void, std::string>;

Failure fail(std::string text) { return stationeers::unexpected(std::move(text)); }
Failure fail(CommandFailure failure, std::initializer_list<std::string_view> details = {}) {
  return fail(failure_text(failure, details));
}

// Fills the caches the simulation needs, in the order of their checks, and
// the rows. A cache filled before a later step fails stays filled.
Failure simulate_under_lock(LoadedWorld& loaded, SimulatedAnswer& answer) {
  if (!loaded.master_clusters) return fail(CommandFailure::NoTerrainMap);
  if (!loaded.streaming_assets) return fail(CommandFailure::NoInstallForSimulation);

  if (!loaded.summary) {
    auto read = stationeers::load_world_summary(loaded.save_path);
    if (!read) return fail(CommandFailure::ReadingWorldXml, {stationeers::format_load_world_error(read.error())});
    loaded.summary = std::make_shared<const stationeers::WorldSummary>(std::move(read).value());
  }
  answer.world_seed = loaded.summary->world_seed.value_or(0);

  if (!loaded.vein_rules) {
    const std::string& world_name = loaded.meta.world_name;
    auto rules = stationeers::load_vein_rules(*loaded.streaming_assets, world_name);
    if (!rules) {
      return fail(CommandFailure::LoadingVeinRules, {world_name, stationeers::format_vein_rules_error(rules.error())});
    }
    loaded.vein_rules = std::move(rules).value();
  }

  if (!loaded.save_terrain) {
    auto terrain = stationeers::load_terrain_archive(loaded.save_path);
    if (!terrain) return fail(terrain_read_error(terrain.error()));
    loaded.save_terrain = std::move(terrain).value();
  }

  if (!loaded.simulated_veins) {
    const stationeers::MasterClusterStore& store = *loaded.master_clusters;
    const stationeers::SimulationContext context{*loaded.vein_rules, &store, answer.world_seed, store.world_size(),
                                                 false};
    stationeers::SimulationResult result = stationeers::simulate_world_veins(context);
    if (result.too_many_veins) {
      return fail(CommandFailure::TooManyVeins,
                  {loaded.meta.world_name, std::to_string(stationeers::kMaxSimulatedVeins)});
    }
    // Only the veins are kept: the answer's counters say what the command did with them.
    loaded.simulated_veins = std::move(result.veins);
  }

  collect_rows(*loaded.simulated_veins, *loaded.vein_rules, *loaded.save_terrain, answer);
  return {};
}

// A row takes about 170 bytes; reserving for all of them at once spares a
// whole world's answer (some hundred megabytes) the copies of growing, and
// pages reserved but never written cost no memory.
constexpr std::size_t kRowBytes = 192;

void write_simulated_veins(std::string& out, const SimulatedAnswer& answer) {
  out.reserve(out.size() + (answer.rows.veins.size() + answer.rows.totals.size()) * kRowBytes + 512);
  json::JsonObject object(out);
  write_veins_field(object, answer.rows.veins);
  write_vein_summary_field(object, answer.rows.totals);
  json::write_i32_field(object, "world_seed", answer.world_seed);
  object.key("stats");
  json::JsonObject stats(out);
  // The first four count nothing here; the page's panel shows them as they stand.
  json::write_u32_field(stats, "clusters_scanned", 0);
  json::write_u32_field(stats, "clusters_accepted", 0);
  json::write_u32_field(stats, "candidates_generated", 0);
  json::write_u32_field(stats, "candidates_rejected_by_density", 0);
  json::write_u32_field(stats, "candidates_rejected_by_dedup", answer.dropped);
  json::write_u32_field(stats, "veins_accepted", answer.simulated);
  json::end_json_object(stats);
  json::write_u32_field(object, "elapsed_ms", answer.elapsed_ms);
  json::end_json_object(object);
}

}  // namespace

std::uint32_t elapsed_milliseconds(std::chrono::steady_clock::time_point start,
                                   std::chrono::steady_clock::time_point end) {
  if (end <= start) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  return static_cast<std::uint32_t>(std::min<decltype(ms)>(ms, std::numeric_limits<std::uint32_t>::max()));
}

CommandResult cmd_get_simulated_veins(AppState& state) {
  // The lock is held for the whole work, so the time includes any wait for it.
  const auto start = std::chrono::steady_clock::now();
  SimulatedAnswer answer;
  {
    auto world = state.lock();
    if (!world.world()) return command_failure(CommandFailure::NoWorldCallLoadWorld);
    if (auto done = simulate_under_lock(*world.world(), answer); !done) return command_failure(std::move(done).error());
    answer.elapsed_ms = elapsed_milliseconds(start, std::chrono::steady_clock::now());
  }
  std::string out = json::new_answer_buffer();
  write_simulated_veins(out, answer);
  return out;
}

}  // namespace quillmoor
