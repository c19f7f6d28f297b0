#pragma once

// The ore catalogue: which ore each vein type (mineable id) stands for. Built-in
// rows overlaid by the installation's Data/mineables.xml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "stationeers/result.hpp"

namespace stationeers {

struct MineableDef {
  std::string vein_name;
  std::string ore_name;
  std::uint32_t id = 0;  // CRC-32 of vein_name
  float weight = 10.0f;
  std::uint32_t max_size = 254;
  std::uint32_t min_drop = 1;
  std::uint32_t max_drop = 1;
};

// At most one definition per id; a later insert replaces the earlier one whole.
using MineableTable = std::unordered_map<std::uint32_t, MineableDef>;

struct MineablesError {
  enum class Kind { Read, Xml, Attribute };
  Kind kind;
  std::filesystem::path path;  // Read
  std::string message;         // the I/O error, or the XML reader's description
};

std::string to_string(const MineablesError& error);

// The mineable id of a vein name: CRC-32 (IEEE, reflected) of its bytes as stored.
std::uint32_t mineable_id(std::string_view vein_name);

MineableTable builtin_mineables();
// The built-in rows overlaid by streaming_assets/Data/mineables.xml; no partial table on failure.
Result<MineableTable, MineablesError> load_mineables(const std::filesystem::path& streaming_assets);
// Inserts the OreVein rows of `bytes` into `table`.
Result<void, MineablesError> parse_mineables_xml(MineableTable& table, std::string_view bytes);

// An OreVein tag whose attribute list does not read: a repeated name, a
// value without quotes.
struct OreVeinAttributeError {
  std::string reader_text;  // what the attribute reader said, word for word
};

// The attribute reader's text, unchanged: the files' readers put it after
// their own words.
std::string to_string(const OreVeinAttributeError& error);

// One OreVein element's definition, from the attribute bytes of its start tag
// or empty-element tag: none without a non-empty Id and Type; numbers that do
// not parse take their defaults. Shared with the vein rule reader.
Result<std::optional<MineableDef>, OreVeinAttributeError> parse_ore_vein_attributes(std::string_view attributes);

// The ore name of `id`, or "Unknown (0xXXXXXXXX)" for an id without an entry.
std::string ore_name_for_id(const MineableTable& table, std::uint32_t id);

}  // namespace stationeers
