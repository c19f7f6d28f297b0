#pragma once

// The light summary of a save's world.xml that the command layer keeps for the
// loaded save: structures and players for the maps, batteries, type counts, the
// world's settings and its seed. Read in one streaming pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"
#include "stationeers/world/world_xml_error.hpp"  // WorldXmlError, LoadWorldError, ThingTypeCount

namespace stationeers {

class ByteSource;  // stationeers/byte_source.hpp

struct StructureInfo {
  std::string reference_id;
  std::string prefab;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct HumanInfo {
  std::string reference_id;
  std::string custom_name;
  std::string prefab;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  // The human's own State text ("Alive", "Dead", ...), as the detail reads it:
  // the map centres on a living player, and a body often stands first.
  std::string state;
};

struct BatteryInfo {
  // All three present or all three absent: the battery's own position, or the
  // one inherited from its nearest positioned ancestor.
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> z;
  std::string reference_id;
  std::string prefab;
  std::string custom_name;
  std::string parent_reference_id;
  std::string parent_slot_id;
  double power_stored = 0.0;
};

struct WorldSummary {
  std::vector<StructureInfo> structures;  // in the order their things end
  std::vector<HumanInfo> humans;
  std::vector<BatteryInfo> batteries;
  std::vector<ThingTypeCount> thing_type_counts;  // count descending, then type in byte order
  std::optional<std::string> difficulty;
  std::optional<std::string> world_setting;
  std::optional<std::string> start_condition;
  std::optional<std::string> start_location;
  std::optional<std::int32_t> world_seed;
  std::uint32_t chip_count = 0;
};

// True when the structure's prefab contains "Frame" anywhere (case-sensitive).
bool is_frame(const StructureInfo& structure);

Result<WorldSummary, WorldXmlError> parse_world_summary(std::string_view bytes);
// The same from world.xml's bytes read piece by piece through a window of
// `window` bytes; `size_hint` (what the archive records, bounded) sizes the
// first reservations only.
Result<WorldSummary, WorldXmlError> parse_world_summary(ByteSource& source, std::size_t window,
                                                        std::uint64_t size_hint = 0);
// Reads the entry "world.xml" of the save as it is inflated, and parses it.
Result<WorldSummary, LoadWorldError> load_world_summary(const std::filesystem::path& save_path);
// The same from a save already open.
Result<WorldSummary, LoadWorldError> load_world_summary(SaveArchive& archive);

}  // namespace stationeers
