/*
 * Builds the vein and battery rows of the maps and writes all map rows as JSON. Each vein goes
 * through the builder, which adds it to the running totals of its ore and then stores it;
 * finishing sorts the totals and hands out both lists, which uses the builder up. The field
 * writers each append one named array to an object the caller has opened, and every row in it is
 * an object of its own on the same text buffer.
 */
#include "commands/map_rows.hpp"

#include "commands/command_failure.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace quillmoor {

namespace json = stationeers::json;

std::vector<BatteryRow> collect_battery_rows(std::span<const stationeers::BatteryInfo> batteries,
                                             std::span<const double> capacities) {
  // The shorter length bounds both index accesses below: with 5 batteries and 3 capacities, only
  // the first 3 batteries are looked at.
  const std::size_t count = std::min(batteries.size(), capacities.size());
  std::vector<BatteryRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const stationeers::BatteryInfo& battery = batteries[i];
    // All three coordinates are needed. A skipped battery does not shift the others, since the
    // capacity is taken by the battery's index and not by the row's.
    if (battery.x && battery.y && battery.z) rows.push_back(BatteryRow{&battery, capacities[i]});
  }
  return rows;
}

void OreTotals::add(const std::string& ore_name, std::uint32_t remaining_blocks, double estimated_ore) {
  auto entry = by_ore_.find(ore_name);
  // The first vein of an ore starts from zeros and then takes the same additions as later ones.
  // Veins of 10 and 4 blocks with estimates 20 and 8 end as 2 veins, 14 blocks and 28.
  if (entry == by_ore_.end()) entry = by_ore_.emplace(ore_name, VeinSummaryRow{ore_name, 0, 0, 0.0}).first;
  VeinSummaryRow& total = entry->second;
  total.vein_count += 1;
  total.remaining_blocks += remaining_blocks;
  total.estimated_ore += estimated_ore;
}

std::vector<VeinSummaryRow> OreTotals::collect_vein_summary_rows() && {
  std::vector<VeinSummaryRow> rows;
  rows.reserve(by_ore_.size());
  // The map is walked in name order, and the stable sort below keeps that order for equal
  // estimates; an unordered container would lose it.
  for (auto& [name, row] : by_ore_) rows.push_back(std::move(row));
  // The moved rows have lost their contents, so the entries are dropped; a later add would start
  // from zero.
  by_ore_.clear();
  // "Greater than" alone: a NaN estimate compares equal to everything and keeps its place.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const VeinSummaryRow& a, const VeinSummaryRow& b) { return a.estimated_ore > b.estimated_ore; });
  return rows;
}

void VeinRowsBuilder::add(VeinRow&& row, double mean_drop) {
  // Must come before the move below, which takes the ore name out of `row`. A mean of 1.5 over 4
  // remaining blocks adds 6 to the estimate.
  totals_.add(row.ore_name, row.remaining_blocks, mean_drop * static_cast<double>(row.remaining_blocks));
  rows_.veins.push_back(std::move(row));
}

VeinRows VeinRowsBuilder::finish() && {
  // The totals can only be collected from an rvalue, hence the std::move; the sums are gone
  // afterwards.
  rows_.totals = std::move(totals_).collect_vein_summary_rows();
  // rows_ is a member, so a plain return would copy both lists.
  return std::move(rows_);
}

std::string terrain_read_error(const stationeers::TerrainLoadError& error) {
  return failure::to_string(failure::ReadingTerrainDat{stationeers::to_string(error)});
}

bool is_missing_terrain(const stationeers::TerrainLoadError& error) {
  // get_if gives null when the variant holds another error type, so the kind is read only from an
  // archive error.
  const auto* archive = std::get_if<stationeers::SaveArchiveError>(&error);
  return archive != nullptr && archive->kind() == stationeers::SaveArchiveError::Kind::EntryMissing;
}

// Appends one object to `out` and keeps what is already there, so it can serve as the element
// writer of a list.
void write_vein_row(std::string& out, const VeinRow& vein) {
  json::JsonObject row(out);
  json::write_i32_field(row, "world_x", vein.world_x);
  json::write_i32_field(row, "world_y", vein.world_y);
  json::write_i32_field(row, "world_z", vein.world_z);
  json::write_text_field(row, "ore_name", vein.ore_name);
  json::write_bool_field(row, "is_surface", vein.is_surface);
  json::write_bool_field(row, "is_touched", vein.is_touched);
  json::write_u32_field(row, "total_blocks", vein.total_blocks);
  json::write_u32_field(row, "remaining_blocks", vein.remaining_blocks);
  json::write_u32_field(row, "min_drop", vein.min_drop);
  json::write_u32_field(row, "max_drop", vein.max_drop);
  json::end_json_object(row);
}

void write_veins_field(json::JsonObject& object, const std::vector<VeinRow>& veins) {
  // Uses the same row writer that other callers can use alone, so a vein has the same members in
  // either case.
  json::write_array_field(object, "veins", veins, write_vein_row);
}

void write_structures_field(json::JsonObject& object, const std::vector<stationeers::StructureInfo>& structures) {
  json::write_array_field(object, "structures", structures,
                          [](std::string& out, const stationeers::StructureInfo& structure) {
                            json::JsonObject row(out);
                            json::write_text_field(row, "reference_id", structure.reference_id);
                            json::write_text_field(row, "prefab", structure.prefab);
                            json::write_f64_field(row, "x", structure.x);
                            json::write_f64_field(row, "y", structure.y);
                            json::write_f64_field(row, "z", structure.z);
                            json::write_bool_field(row, "is_frame", stationeers::is_frame(structure));
                            json::end_json_object(row);
                          });
}

void write_players_field(json::JsonObject& object, const std::vector<stationeers::HumanInfo>& players) {
  json::write_array_field(object, "players", players, [](std::string& out, const stationeers::HumanInfo& player) {
    json::JsonObject row(out);
    json::write_text_field(row, "reference_id", player.reference_id);
    json::write_text_field(row, "custom_name", player.custom_name);
    json::write_f64_field(row, "x", player.x);
    json::write_f64_field(row, "y", player.y);
    json::write_f64_field(row, "z", player.z);
    json::write_text_field(row, "state", player.state);
    json::end_json_object(row);
  });
}

// Writes the rows in the order given; the sorting is done when the totals are collected.
void write_vein_summary_field(json::JsonObject& object, const std::vector<VeinSummaryRow>& rows) {
  json::write_array_field(object, "vein_summary", rows, [](std::string& out, const VeinSummaryRow& total) {
    json::JsonObject row(out);
    json::write_text_field(row, "ore_name", total.ore_name);
    json::write_u32_field(row, "vein_count", total.vein_count);
    json::write_u32_field(row, "remaining_blocks", total.remaining_blocks);
    json::write_f64_field(row, "estimated_ore", total.estimated_ore);
    json::end_json_object(row);
  });
}

void write_batteries_field(json::JsonObject& object, const std::vector<BatteryRow>& batteries) {
  json::write_array_field(object, "batteries", batteries, [](std::string& out, const BatteryRow& entry) {
    // Not checked for null: a default-made row must not get here, while collect_battery_rows sets
    // the pointer in each row.
    const stationeers::BatteryInfo& battery = *entry.battery;
    json::JsonObject row(out);
    json::write_text_field(row, "reference_id", battery.reference_id);
    json::write_text_field(row, "prefab", battery.prefab);
    json::write_text_field(row, "custom_name", battery.custom_name);
    json::write_text_field(row, "parent_reference_id", battery.parent_reference_id);
    json::write_text_field(row, "parent_slot_id", battery.parent_slot_id);
    json::write_f64_field(row, "power_stored", battery.power_stored);
    json::write_f64_field(row, "capacity", entry.capacity);
    // The coordinates are optional in the battery record, hence the other writer; rows from
    // collect_battery_rows have all three.
    json::write_opt_f64_field(row, "x", battery.x);
    json::write_opt_f64_field(row, "y", battery.y);
    json::write_opt_f64_field(row, "z", battery.z);
    json::end_json_object(row);
  });
}

}  // namespace quillmoor
