/*
 * Builds the table that maps a vein id, the CRC-32 of the vein's name, to its ore, weight and drop
 * settings. Loading starts from the built-in rows, then lets the OreVein elements of the XML file
 * replace or extend them. The tokenizer pass calls MineablesReader, which sends the attributes of
 * an element through parse_ore_vein_attributes and stores the outcome with insert. Read, XML and
 * attribute failures return as separate kinds of MineablesError.
 */
#include "stationeers/ores/mineables.hpp"

#include <zlib.h>

#include <cstdio>

#include "detail/file_descriptor.hpp"  // read_limits
#include "stationeers/file_io.hpp"
#include "stationeers/install/world_paths.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {

namespace {

struct BuiltinRow {
  const char* vein_name;
  const char* ore_name;
};

// Several veins may yield the same ore. The id comes from the vein name, so IronSurface and
// DefaultIronVein stay separate entries.
constexpr BuiltinRow kBuiltinRows[] = {
    {"IronSurface", "Iron"},
    {"IronSurfaceSmall", "Iron"},
    {"CopperSurface", "Copper"},
    {"GoldSurface", "Gold"},
    {"GoldSurfaceRich", "Gold"},
    {"SilverSurface", "Silver"},
    {"SilverSurfaceRich", "Silver"},
    {"CoalSurface", "Coal"},
    {"NickelSurface", "Nickel"},
    {"NickelSurfaceRich", "Nickel"},
    {"LeadSurface", "Lead"},
    {"LeadSurfaceRich", "Lead"},
    {"CobaltSurface", "Cobalt"},
    {"CobaltSurfaceRich", "Cobalt"},
    {"SiliconSurface", "Silicon"},
    {"OxiteSurface", "Oxite"},
    {"VolatilesSurface", "Volatiles"},
    {"IceSurface", "Ice"},
    {"NitriceSurface", "Nitrice"},
    {"DefaultIronVein", "Iron"},
    {"DefaultCopperVein", "Copper"},
    {"DefaultGoldVein", "Gold"},
    {"DefaultSilverVein", "Silver"},
    {"DefaultCoalVein", "Coal"},
    {"DefaultNickelVein", "Nickel"},
    {"DefaultLeadVein", "Lead"},
    {"DefaultCobaltVein", "Cobalt"},
    {"DefaultSiliconVein", "Silicon"},
    {"DefaultOxiteVein", "Oxite"},
    {"DefaultVolatilesVein", "Volatiles"},
    {"DefaultIceVein", "Ice"},
    {"DefaultNitriceVein", "Nitrice"},
    {"DefaultUraniumVein", "Uranium"},
    {"DefaultStoneVein", "Stone"},
    {"DefaultGeyserHydrogenVein", "GeyserHydrogen"},
};

// Derives the id from the name, so the key and def.id cannot disagree. A repeated name replaces
// the earlier definition whole; no field of the old one is merged in.
void insert(MineableTable& table, MineableDef def) {
  def.id = mineable_id(def.vein_name);
  table.insert_or_assign(def.id, std::move(def));
}

}  // namespace

std::string to_string(const MineablesError& error) {
  switch (error.kind) {
    case MineablesError::Kind::Read:
      return "could not read mineables.xml at " + display_path(error.path) + ": " + error.message;
    case MineablesError::Kind::Xml:
      return "malformed mineables.xml: " + error.message;
    case MineablesError::Kind::Attribute:
      return "malformed mineables.xml attribute: " + error.message;
  }
  return {};
}

std::uint32_t mineable_id(std::string_view vein_name) {
  // zlib's crc32 is the reflected IEEE CRC the game uses for vein ids.
  uLong crc = crc32(0L, Z_NULL, 0);
  // The first call returned the starting value 0, and this one folds in the name's bytes. An empty
  // name therefore gives id 0.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(vein_name.data()), static_cast<uInt>(vein_name.size()));
  return static_cast<std::uint32_t>(crc);
}

// Sets only the names and a weight of 1; the size and drop fields keep the defaults of
// MineableDef.
MineableTable builtin_mineables() {
  MineableTable table;
  table.reserve(std::size(kBuiltinRows));
  for (const BuiltinRow& row : kBuiltinRows) {
    MineableDef def;
    def.vein_name = row.vein_name;
    def.ore_name = row.ore_name;
    def.weight = 1.0f;
    insert(table, std::move(def));
  }
  return table;
}

std::string to_string(const OreVeinAttributeError& error) { return error.reader_text; }

// Has three outcomes: an error when the attribute list is malformed, an empty optional when Id or
// Type is missing or blank, and otherwise a complete definition. Attribute names must match
// exactly, and unknown ones are ignored.
Result<std::optional<MineableDef>, OreVeinAttributeError> parse_ore_vein_attributes(std::string_view attributes) {
  MineableDef def;
  xml::AttributeIterator iterator(attributes);
  xml::Attribute attribute;
  while (iterator.next(attribute)) {
    if (attribute.name == "Id") {
      def.vein_name = xml::lossy_utf8(attribute.value);
    } else if (attribute.name == "Type") {
      def.ore_name = xml::lossy_utf8(attribute.value);
    } else if (attribute.name == "Weight") {
      // The fallbacks here and below apply to a value that is present but does not parse. An
      // absent attribute leaves the default of MineableDef in place.
      def.weight = xml::parse_f32(attribute.value).value_or(10.0f);
    } else if (attribute.name == "MaxSize") {
      def.max_size = xml::parse_u32(attribute.value).value_or(254);
    } else if (attribute.name == "MinDropQuantity") {
      def.min_drop = xml::parse_u32(attribute.value).value_or(1);
    } else if (attribute.name == "MaxDropQuantity") {
      def.max_drop = xml::parse_u32(attribute.value).value_or(1);
    }
  }
  // The loop ends the same way at the end of the list and at a malformed attribute, so the error
  // has to be checked before the definition is used.
  if (iterator.has_error()) return unexpected(OreVeinAttributeError{iterator.error_message()});
  if (def.vein_name.empty() || def.ore_name.empty()) return std::optional<MineableDef>();
  def.id = mineable_id(def.vein_name);
  return std::optional<MineableDef>(std::move(def));
}

namespace {

// Every OreVein, open or self-closing, inserts its definition; nothing else is read.
class MineablesReader {
 public:
  explicit MineablesReader(MineableTable& table) : table_(table) {}

  // Both element forms share one handler, since a definition sits wholly in the attributes and
  // needs no end tag.
  bool on_start(const xml::Event& event) { return on_element(event); }
  bool on_empty(const xml::Event& event) { return on_element(event); }
  void on_end(std::string_view) {}
  void on_text(std::string_view) {}

  std::string& attribute_error() { return attribute_error_; }

 private:
  // Returning false ends the pass as Stopped, with the reason left in attribute_error_. Other
  // elements return true and are passed over.
  bool on_element(const xml::Event& event) {
    if (event.name != "OreVein") return true;
    auto def = parse_ore_vein_attributes(event.attributes);
    if (!def) {
      attribute_error_ = to_string(def.error());
      return false;
    }
    // An OreVein without an Id or Type is skipped without an error, and reading goes on.
    if (*def) insert(table_, std::move(**def));
    return true;
  }

  MineableTable& table_;
  std::string attribute_error_;
};

}  // namespace

// Inserts into the caller's table while reading, so after an error the definitions read before it
// remain there.
Result<void, MineablesError> parse_mineables_xml(MineableTable& table, std::string_view bytes) {
  xml::Tokenizer tokenizer(bytes);
  MineablesReader reader(table);
  switch (xml::run_reading_pass(tokenizer, reader)) {
    case xml::PassEnd::EndOfInput:
      return {};
    case xml::PassEnd::Stopped:
      // The reader stops the pass only for an attribute error, so its text is filled in whenever
      // this case is reached.
      return unexpected(MineablesError{MineablesError::Kind::Attribute, {}, std::move(reader.attribute_error())});
    case xml::PassEnd::XmlError:
      return unexpected(MineablesError{MineablesError::Kind::Xml, {}, tokenizer.error_message()});
  }
  return {};
}

// The table is local until the parse succeeds, so a failure never hands out a half-merged one. A
// file that cannot be read is an error too, not a fallback to the built-in rows.
Result<MineableTable, MineablesError> load_mineables(const std::filesystem::path& streaming_assets) {
  const std::filesystem::path path = mineables_xml_path(streaming_assets);
  auto bytes = read_whole_file(path, detail::read_limits::kMineablesXml);
  if (!bytes) return unexpected(MineablesError{MineablesError::Kind::Read, path, to_string(bytes.error())});

  MineableTable table = builtin_mineables();
  if (auto parsed = parse_mineables_xml(table, *bytes); !parsed) return unexpected(std::move(parsed).error());
  return table;
}

std::string ore_name_for_id(const MineableTable& table, std::uint32_t id) {
  if (auto it = table.find(id); it != table.end()) return it->second.ore_name;
  char text[32];
  // Pads to eight hex digits: id 0x1A2B becomes "Unknown (0x00001A2B)". That is 20 characters,
  // well within the buffer.
  std::snprintf(text, sizeof text, "Unknown (0x%08X)", id);
  return text;
}

}  // namespace stationeers
