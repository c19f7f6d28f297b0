#pragma once

// The full view of a save's world.xml for the detail tabs: every thing (of the
// AllThings section, or Things in saves older than that name), every
// human with its vitals and damage, every chip with its source, every saved
// atmosphere with its gases, the planet's gas mix, the rooms and the type
// counts. Read in one streaming pass, independently of the summary.

#include <array>  // positions
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/result.hpp"
#include "stationeers/world/world_xml_error.hpp"  // ThingTypeCount, WorldXmlError, LoadWorldError

namespace stationeers {

class ByteSource;  // stationeers/byte_source.hpp

// x, y, z; the form the answer writer takes as it is.
using DetailPosition = std::optional<std::array<double, 3>>;

struct GasAmount {
  std::string name;  // the element's name, invalid UTF-8 replaced by U+FFFD
  double amount = 0.0;
};

struct DamageDetail {
  double brute = 0.0;
  double burn = 0.0;
  double oxygen = 0.0;
  double hydration = 0.0;
  double starvation = 0.0;
  double toxic = 0.0;
  double radiation = 0.0;
  double stun = 0.0;
  double decay = 0.0;
};

struct HumanDetail {
  std::string reference_id;
  std::string prefab;
  std::string custom_name;
  std::string owner_steam_id;
  std::string state;
  double health_current = 0.0;
  double oxygenation = 0.0;
  double mood = 0.0;
  double hygiene = 0.0;
  double food_quality = 0.0;
  double nutrition = 0.0;
  double hydration = 0.0;
  std::int32_t days_lived = 0;
  std::int32_t currency = 0;
  DamageDetail damage;
};

struct ChipDetail {
  std::string reference_id;
  std::string prefab;
  std::string custom_name;
  std::string source_code;
  std::int32_t line_count = 0;  // 0 for no source, else 1 + its line feeds
};

struct AtmosphereDetail {
  std::string reference_id;
  double volume = 0.0;
  double energy = 0.0;
  DetailPosition position;  // from Position, never WorldPosition
  std::string network_reference_id;
  std::string thing_reference_id;
  std::vector<GasAmount> gases;  // non-zero amounts, in text order
};

struct ThingDetail {
  std::string reference_id;
  std::string prefab;
  std::string custom_name;
  std::string xsi_type;
  std::string quantity;
  std::string parent_reference_id;
  std::string parent_slot_id;
  DetailPosition position;
  std::optional<double> power_stored;    // present when its text parses, NaN included
  std::optional<double> health_current;  // likewise
  std::string pipe_network_id;
};

struct PlanetaryDetail {
  std::vector<GasAmount> gases;  // in document order, zero amounts included
};

// The x, y, z of one Grid of a room: the cell the game's atmosphere of that
// room stands in, at ten times its Position.
using RoomCell = std::array<std::int32_t, 3>;

struct RoomDetail {
  std::string room_id;
  std::int32_t cell_count = 0;
  std::vector<RoomCell> cells;  // one per counted Grid, in document order
};

struct WorldDetail {
  std::vector<HumanDetail> humans;            // in the order their things end
  std::vector<ChipDetail> chips;              // likewise
  std::vector<AtmosphereDetail> atmospheres;  // likewise
  std::vector<ThingDetail> things;            // every thing, humans and chips included
  std::optional<PlanetaryDetail> planetary;   // present when a planetary gas was read
  std::vector<RoomDetail> rooms;              // rooms with counted cells, by numeric_id_less
  std::vector<ThingTypeCount> thing_type_counts;  // count descending, then type in byte order
};

// Where a reader hands each thing as it ends, in document order, instead of
// keeping it in WorldDetail::things: a big world's things are most of its
// detail, and a caller that writes them out as they come never holds them all.
class ThingDetailSink {
 public:
  virtual ~ThingDetailSink() = default;
  // The sink may move from `thing`; the reader starts the next one afresh.
  virtual void add(ThingDetail& thing) = 0;
};

Result<WorldDetail, WorldXmlError> parse_world_detail(std::string_view bytes);
// The same from world.xml's bytes read piece by piece through a window of
// `window` bytes; `size_hint` sizes the first reservations only.
Result<WorldDetail, WorldXmlError> parse_world_detail(ByteSource& source, std::size_t window,
                                                      std::uint64_t size_hint = 0);
// Reads the entry "world.xml" of the save as it is inflated, and parses it;
// the text is never held whole.
Result<WorldDetail, LoadWorldError> load_world_detail(const std::filesystem::path& save_path);
// The same, with every thing handed to `things` as it ends (the answer's
// `things` stays empty). On a failure the sink may have been given some
// things already; they are not the world's.
Result<WorldDetail, LoadWorldError> load_world_detail(const std::filesystem::path& save_path, ThingDetailSink& things);

// One element inside the planet's GlobalGasMix (its name and the attribute
// slice of its tag): appends a gas of the raw, untrimmed `Value` attribute
// (0.0 when it is not a number), nothing without one or for GlobalGasMix
// itself. A malformed attribute before `Value` is the Attribute error.
Result<void, WorldXmlError> read_gas_attribute(std::vector<GasAmount>& gases, std::string_view name,
                                               std::string_view attributes);

// Identifier order: by value as 64-bit signed integers (a text that is not one
// counts as the largest value), equal values by their bytes. So 2 < 10, -5 < 3,
// 007 < 7, and every numeric id before every other.
bool numeric_id_less(std::string_view a, std::string_view b);

}  // namespace stationeers
