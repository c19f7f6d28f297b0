#include "commands/simulated_veins.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/command_failure.hpp"
#include "commands/map_rows.hpp"
#include "commands/vein_cells.hpp"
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

// What a simulated vein's row takes from its vein type, copied out of the
// rules since another load may replace them once the lock is released.
struct VeinKind {
  std::string ore_name;
  std::uint32_t max_size = 0;
  std::uint32_t min_drop = 0;
  std::uint32_t max_drop = 0;
};

// A simulated vein that the save has not recorded. A whole world's rows are
// held at once, so they stay small and name their type by index.
struct SimulatedRow {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t kind = 0;  // index into SimulatedAnswer::kinds
  bool is_surface = false;
};

// What the answer is written from once the lock is released.
struct SimulatedAnswer {
  std::vector<VeinKind> kinds;
  std::vector<SimulatedRow> veins;
  std::vector<VeinSummaryRow> totals;
  std::int32_t world_seed = 0;
  std::uint32_t world_size = 0;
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

// The simulated veins that the save has not recorded, as rows, and their totals per ore.
void collect_rows(const std::vector<stationeers::PlacedVein>& simulated, const stationeers::VeinRules& rules,
                  const stationeers::TerrainArchive& terrain, SimulatedAnswer& answer) {
  std::unordered_set<std::uint64_t> recorded;
  recorded.reserve(terrain.veins.size());
  for (const stationeers::TerrainVein& vein : terrain.veins) {
    recorded.insert(point_key(vein.position.x, vein.position.y, vein.position.z));
  }

  // The kind of each definition, made when a vein of it first remains.
  constexpr std::uint32_t kNoKind = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> kind_of(rules.definitions.size(), kNoKind);
  std::vector<double> ore_per_vein;
  answer.veins.reserve(simulated.size());
  OreTotals totals;
  for (const stationeers::PlacedVein& vein : simulated) {
    if (const auto key = point_key(vein.x, vein.y, vein.z); key && recorded.contains(*key)) {
      answer.dropped = stationeers::saturating_add(answer.dropped, 1);
      continue;
    }
    std::uint32_t& kind = kind_of[vein.definition];
    if (kind == kNoKind) {
      const stationeers::MineableDef& def = rules.definitions[vein.definition];
      kind = static_cast<std::uint32_t>(answer.kinds.size());
      answer.kinds.push_back({def.ore_name, def.max_size, def.min_drop, def.max_drop});
      ore_per_vein.push_back(static_cast<double>(def.max_size) * stationeers::mean_drop_per_block<double>(def.min_drop, def.max_drop));
    }
    const VeinKind& type = answer.kinds[kind];
    totals.add(type.ore_name, type.max_size, ore_per_vein[kind]);
    answer.veins.push_back({vein.x, vein.y, vein.z, kind, vein.is_surface});
  }
  answer.totals = std::move(totals).collect_vein_summary_rows();
  answer.simulated =
      static_cast<std::uint32_t>(std::min<std::size_t>(simulated.size(), std::numeric_limits<std::uint32_t>::max()));
}

using Failure = stationeers::Result<void, std::string>;

Failure fail(std::string text) { return stationeers::unexpected(std::move(text)); }
template <failure::Worded F>
Failure fail(const F& failure) {
  return fail(failure::to_string(failure));
}

// Fills the caches the simulation needs, in the order of their checks, and
// the rows. A cache filled before a later step fails stays filled.
Failure simulate_under_lock(LoadedWorld& loaded, SimulatedAnswer& answer) {
  if (!loaded.master_clusters) return fail(failure::NoTerrainMap{});
  if (!loaded.streaming_assets) return fail(failure::NoInstallForSimulation{});

  if (!loaded.summary) {
    auto read = stationeers::load_world_summary(loaded.save_path);
    if (!read) return fail(failure::ReadingWorldXml{stationeers::to_string(read.error())});
    loaded.summary = std::make_shared<const stationeers::WorldSummary>(std::move(read).value());
  }
  answer.world_seed = loaded.summary->world_seed.value_or(0);

  if (!loaded.vein_rules) {
    const std::string& world_name = loaded.meta.world_name;
    auto rules = stationeers::load_vein_rules(*loaded.streaming_assets, world_name);
    if (!rules) {
      return fail(failure::LoadingVeinRules{world_name, stationeers::to_string(rules.error())});
    }
    loaded.vein_rules = std::move(rules).value();
  }

  if (!loaded.save_terrain) {
    auto terrain = stationeers::load_terrain_archive(loaded.save_path);
    if (terrain) {
      loaded.save_terrain = std::move(terrain).value();
    } else if (is_missing_terrain(terrain.error())) {
      // A save without terrain.dat has recorded no vein, so none is left out.
      loaded.save_terrain = stationeers::TerrainArchive{};
    } else {
      return fail(terrain_read_error(terrain.error()));
    }
  }

  if (!loaded.simulated_veins) {
    const stationeers::MasterClusterStore& store = *loaded.master_clusters;
    const stationeers::SimulationContext context{*loaded.vein_rules, &store, answer.world_seed, store.world_size(),
                                                 false};
    stationeers::SimulationResult result = stationeers::simulate_world_veins(context);
    if (result.too_many_veins) {
      return fail(failure::TooManyVeins{loaded.meta.world_name, stationeers::kMaxSimulatedVeins});
    }
    // Only the veins are kept: the answer's counters say what the command did with them.
    loaded.simulated_veins = std::move(result.veins);
  }
  answer.world_size = loaded.master_clusters->world_size();

  collect_rows(*loaded.simulated_veins, *loaded.vein_rules, *loaded.save_terrain, answer);
  return {};
}

// A row takes about 170 bytes; reserving for all of them at once spares a
// whole world's answer (some hundred megabytes) the copies of growing, and
// pages reserved but never written cost no memory.
constexpr std::size_t kRowBytes = 192;

// The members after the vein list, the same in both forms of the answer.
void write_members_after_veins(json::JsonObject& object, const SimulatedAnswer& answer) {
  write_vein_summary_field(object, answer.totals);
  json::write_i32_field(object, "world_seed", answer.world_seed);
  object.key("stats");
  json::JsonObject stats(object.out());
  // The first four count nothing here; the page's panel shows them as they stand.
  json::write_u32_field(stats, "clusters_scanned", 0);
  json::write_u32_field(stats, "clusters_accepted", 0);
  json::write_u32_field(stats, "candidates_generated", 0);
  json::write_u32_field(stats, "candidates_rejected_by_density", 0);
  json::write_u32_field(stats, "candidates_rejected_by_dedup", answer.dropped);
  json::write_u32_field(stats, "veins_accepted", answer.simulated);
  json::end_json_object(stats);
  json::write_u32_field(object, "elapsed_ms", answer.elapsed_ms);
}

void write_simulated_veins(std::string& out, const SimulatedAnswer& answer) {
  out.reserve(out.size() + (answer.veins.size() + answer.totals.size()) * kRowBytes + 512);
  json::JsonObject object(out);
  // One row reused: its ore name keeps its buffer from vein to vein.
  VeinRow row;
  object.key("veins");
  json::write_array(out, answer.veins, [&](std::string& text, const SimulatedRow& vein) {
    const VeinKind& kind = answer.kinds[vein.kind];
    row.world_x = vein.x;
    row.world_y = vein.y;
    row.world_z = vein.z;
    row.ore_name.assign(kind.ore_name);
    row.is_surface = vein.is_surface;
    row.total_blocks = kind.max_size;
    row.remaining_blocks = kind.max_size;
    row.min_drop = kind.min_drop;
    row.max_drop = kind.max_drop;
    write_vein_row(text, row);
  });
  write_members_after_veins(object, answer);
  json::end_json_object(object);
}

void append_u32(std::string& out, std::uint32_t value) {
  const auto bytes = std::bit_cast<std::array<char, 4>>(value);
  out.append(bytes.data(), bytes.size());
}

// One column of the rows, as little-endian values of the column's type, row
// i written at place i, or at place[i] when `place` is given.
template <class T, class Row, class Field>
void append_column(std::string& out, const std::vector<Row>& rows, Field field,
                   const std::vector<std::uint32_t>* place = nullptr) {
  const std::size_t at = out.size();
  out.resize(at + rows.size() * sizeof(T));
  char* column = out.data() + at;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const T value = static_cast<T>(field(rows[i]));
    std::memcpy(column + (place ? (*place)[i] : i) * sizeof(T), &value, sizeof(T));
  }
}

// Do every row's coordinates fit in 16 bits? On the game's worlds they always
// do, and the page then receives half the bytes.
bool fits_narrow_columns(const SimulatedAnswer& answer) {
  auto fits = [](std::int32_t v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
  };
  return std::all_of(answer.veins.begin(), answer.veins.end(),
                     [&](const SimulatedRow& row) { return fits(row.x) && fits(row.y) && fits(row.z); });
}

// The bytes of a row's kind and layer, kind * 2 + is_surface: one on the
// game's worlds, whose rules make a few dozen kinds.
std::uint32_t kind_width(std::size_t kinds) {
  if (kinds <= std::size_t{1} << 7) return 1;
  return kinds <= std::size_t{1} << 15 ? 2 : 4;
}

// The column of one coordinate, of `width` bytes a value, every row at its place.
template <class Field>
void append_coordinate_column(std::string& out, const std::vector<SimulatedRow>& rows, std::uint32_t width,
                              Field field, const std::vector<std::uint32_t>& place) {
  if (width == 2) {
    append_column<std::int16_t>(out, rows, field, &place);
  } else {
    append_column<std::int32_t>(out, rows, field, &place);
  }
}

// The columns of world_x, world_y and world_z of `width` bytes a value, then
// kind * 2 + is_surface of `kinds` bytes, every row at its place.
void append_row_columns(std::string& out, const std::vector<SimulatedRow>& rows, std::uint32_t width,
                        std::uint32_t kinds, const std::vector<std::uint32_t>& place) {
  append_coordinate_column(out, rows, width, [](const SimulatedRow& row) { return row.x; }, place);
  append_coordinate_column(out, rows, width, [](const SimulatedRow& row) { return row.y; }, place);
  append_coordinate_column(out, rows, width, [](const SimulatedRow& row) { return row.z; }, place);
  auto kind_layer = [](const SimulatedRow& row) { return row.kind * 2 + (row.is_surface ? 1 : 0); };
  if (kinds == 1) {
    append_column<std::uint8_t>(out, rows, kind_layer, &place);
  } else if (kinds == 2) {
    append_column<std::uint16_t>(out, rows, kind_layer, &place);
  } else {
    append_column<std::uint32_t>(out, rows, kind_layer, &place);
  }
}

// The columnar form (layout in simulated_veins.hpp): the rows in the order of
// the page's cells, so the page draws from them as they arrive.
void write_simulated_vein_columns(std::string& out, const SimulatedAnswer& answer) {
  static_assert(std::endian::native == std::endian::little, "the columns are written in the host's byte order");
  std::string members = json::new_answer_buffer();
  {
    json::JsonObject object(members);
    json::write_array_field(object, "kinds", answer.kinds, [](std::string& text, const VeinKind& kind) {
      json::JsonObject row(text);
      json::write_text_field(row, "ore_name", kind.ore_name);
      json::write_u32_field(row, "max_size", kind.max_size);
      json::write_u32_field(row, "min_drop", kind.min_drop);
      json::write_u32_field(row, "max_drop", kind.max_drop);
      json::end_json_object(row);
    });
    write_members_after_veins(object, answer);
    json::end_json_object(object);
  }
  // The columns start on a 4-byte boundary, so the page reads them in place.
  members.append((4 - members.size() % 4) % 4, ' ');
  const VeinCellGrid grid(answer.world_size);
  const CellOrder order = order_by_cell(
      answer.veins, grid, [](const SimulatedRow& row) { return row.x; }, [](const SimulatedRow& row) { return row.z; });
  const auto rows = static_cast<std::uint32_t>(answer.veins.size());
  const std::uint32_t width = fits_narrow_columns(answer) ? 2 : 4;
  const std::uint32_t kinds = kind_width(answer.kinds.size());
  out.reserve(kColumnsHeaderBytes + members.size() + order.start.size() * 4 + answer.veins.size() * (3 * width + kinds));
  out.append(kColumnsMagic);
  append_u32(out, kColumnsVersion);
  append_u32(out, rows);
  append_u32(out, answer.world_size);
  append_u32(out, width);
  append_u32(out, static_cast<std::uint32_t>(members.size()));
  append_u32(out, kVeinCellMeters);
  append_u32(out, grid.columns());
  append_u32(out, kinds);
  out += members;
  append_column<std::uint32_t>(out, order.start, [](std::uint32_t start) { return start; });
  append_row_columns(out, answer.veins, width, kinds, order.place);
}

using AnswerWriter = void (*)(std::string& out, const SimulatedAnswer& answer);

CommandResult simulated_veins_answer(AppState& state, AnswerWriter write) {
  // The lock is held for the whole work, so the time includes any wait for it.
  const auto start = std::chrono::steady_clock::now();
  SimulatedAnswer answer;
  {
    auto world = state.lock();
    if (!world.world()) return command_failure(failure::NoWorldCallLoadWorld{});
    if (auto done = simulate_under_lock(*world.world(), answer); !done) return command_failure(std::move(done).error());
    answer.elapsed_ms = elapsed_milliseconds(start, std::chrono::steady_clock::now());
  }
  std::string out = json::new_answer_buffer();
  write(out, answer);
  return out;
}

}  // namespace

std::uint32_t elapsed_milliseconds(std::chrono::steady_clock::time_point start,
                                   std::chrono::steady_clock::time_point end) {
  if (end <= start) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  return static_cast<std::uint32_t>(std::min<decltype(ms)>(ms, std::numeric_limits<std::uint32_t>::max()));
}

CommandResult cmd_get_simulated_veins(AppState& state) { return simulated_veins_answer(state, write_simulated_veins); }

CommandResult cmd_get_simulated_vein_columns(AppState& state) {
  return simulated_veins_answer(state, write_simulated_vein_columns);
}

std::vector<std::size_t> simulated_vein_column_parts(std::string_view columns) {
  if (columns.size() < kColumnsHeaderBytes || !columns.starts_with(kColumnsMagic)) return {};
  auto u32_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, columns.data() + at, sizeof value);
    return value;
  };
  const std::uint64_t rows = u32_at(8);
  const std::uint64_t width = u32_at(16);
  const std::uint64_t grid = u32_at(28);
  const std::uint64_t kinds = u32_at(32);
  if (u32_at(4) != kColumnsVersion || (width != 2 && width != 4) || (kinds != 1 && kinds != 2 && kinds != 4)) return {};
  std::uint64_t at = kColumnsHeaderBytes + std::uint64_t{u32_at(20)} + 4 * (grid * grid + 1);
  std::vector<std::size_t> parts;
  auto column = [&](std::uint64_t value_bytes) {
    const std::uint64_t end = at + rows * value_bytes;
    const std::uint64_t piece = kColumnsPartBytes / value_bytes * value_bytes;
    for (; at < end && at < columns.size(); at = std::min(end, at + piece)) parts.push_back(at);
  };
  for (int k = 0; k < 3; ++k) column(width);
  column(kinds);
  return parts;
}

}  // namespace quillmoor
