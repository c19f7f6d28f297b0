#pragma once

// The rows the maps draw: ore veins, structures, players, batteries and the
// totals per ore, with their member writers. Shared by the overlays and the
// simulated veins.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "stationeers/json/json_writer.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/world/world_summary.hpp"

namespace quillmoor {

struct VeinRow {
  std::int32_t world_x = 0;
  std::int32_t world_y = 0;
  std::int32_t world_z = 0;
  std::string ore_name;
  bool is_surface = false;
  bool is_touched = false;  // recorded in the save's terrain, not simulated
  std::uint32_t total_blocks = 0;
  std::uint32_t remaining_blocks = 0;
  std::uint32_t min_drop = 0;
  std::uint32_t max_drop = 0;
};

struct VeinSummaryRow {
  std::string ore_name;
  std::uint32_t vein_count = 0;
  std::uint32_t remaining_blocks = 0;  // wraps as a 32-bit sum
  double estimated_ore = 0.0;
};

// A battery of the map and its capacity; it points into the summary it came
// from, which must outlive the row.
struct BatteryRow {
  const stationeers::BatteryInfo* battery = nullptr;
  double capacity = 0.0;
};

// The batteries that have a position, each with the capacity at its index;
// both lists are walked up to the shorter one.
std::vector<BatteryRow> collect_battery_rows(std::span<const stationeers::BatteryInfo> batteries,
                                             std::span<const double> capacities);

// The totals per ore of a list of vein rows.
class OreTotals {
 public:
  // One more vein of `ore_name` with `remaining_blocks` left and `estimated_ore`
  // to mine from them.
  void add(const std::string& ore_name, std::uint32_t remaining_blocks, double estimated_ore);
  // The totals, largest estimate first; equal estimates in ore-name order.
  std::vector<VeinSummaryRow> collect_vein_summary_rows() &&;

 private:
  std::map<std::string, VeinSummaryRow, std::less<>> by_ore_;
};

// The vein rows of an answer and their totals per ore.
struct VeinRows {
  std::vector<VeinRow> veins;
  std::vector<VeinSummaryRow> totals;
};

// Builds the rows and their totals together, so every row is counted once.
class VeinRowsBuilder {
 public:
  explicit VeinRowsBuilder(std::size_t expected_rows) { rows_.veins.reserve(expected_rows); }
  // One more row: its remaining blocks times `mean_drop` go to its ore's estimate.
  void add(VeinRow&& row, double mean_drop);
  VeinRows finish() &&;

 private:
  VeinRows rows_;
  OreTotals totals_;
};

// The failure text of a command whose terrain.dat does not load.
std::string terrain_read_error(const stationeers::TerrainLoadError& error);
// Whether the save simply has no terrain.dat: such a save records no veins and
// loses nothing else. A terrain.dat that is there but does not read is no such case.
bool is_missing_terrain(const stationeers::TerrainLoadError& error);

// The list members of the map answers; none of them can fail. Structures and
// players are written straight from the summary's records: a structure's
// `is_frame` is worked out as it is written.
void write_veins_field(stationeers::json::JsonObject& object, const std::vector<VeinRow>& veins);
// One element of the `veins` list, for lists not held as VeinRow.
void write_vein_row(std::string& out, const VeinRow& vein);
void write_structures_field(stationeers::json::JsonObject& object,
                            const std::vector<stationeers::StructureInfo>& structures);
void write_players_field(stationeers::json::JsonObject& object, const std::vector<stationeers::HumanInfo>& players);
void write_vein_summary_field(stationeers::json::JsonObject& object, const std::vector<VeinSummaryRow>& rows);
void write_batteries_field(stationeers::json::JsonObject& object, const std::vector<BatteryRow>& batteries);

}  // namespace quillmoor
