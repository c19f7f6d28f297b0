#pragma once

// The rules by which the game scatters ore veins: which vein types a rule may
// place, how densely, and on which 32 m chunks. The installation declares vein
// types and rules in Data/mineables.xml; a world's definition file declares the
// rules of that world, refining the installation's rules of the same Id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/ores/mineables.hpp"  // MineableDef
#include "stationeers/result.hpp"

namespace stationeers {

struct PlacementCondition {
  // Declaration order is the order of the kinds.
  enum class Kind : std::uint8_t { Surface, DepthEqual, DepthGreater, DepthLess, Difficulty, Region };
  Kind kind = Kind::Surface;
  bool flag = false;   // Surface: the chunk's surface bit must equal it
  float value = 0.0f;  // DepthEqual, DepthGreater, DepthLess: compared with the chunk's depth
  std::string id;      // Difficulty, Region: recorded, never compared
};

struct PlacementRule {
  std::string id;  // never empty
  float ore_density = 1.0f;
  // All must pass; document order, a merged rule's base conditions first.
  std::vector<PlacementCondition> conditions;
  // The Id of each OreVein inside the rule, repeats and empty names included.
  std::vector<std::string> vein_names;
};

struct VeinRules {
  // In the order the simulation applies them: the world file's order, or
  // mineables.xml's without a world file. Never a hash map's order, so the
  // same files give the same veins on every run.
  std::vector<PlacementRule> rules;
  // The vein types of mineables.xml, one per vein name, sorted by vein name.
  // A simulated vein names its type by index into this list.
  std::vector<MineableDef> definitions;

  // The index in `definitions` of the type named `vein_name`.
  std::optional<std::uint32_t> find_definition(std::string_view vein_name) const;
};

struct VeinRulesError {
  enum class Kind { Read, Xml, Attribute };
  Kind kind = Kind::Xml;
  std::filesystem::path path;  // Read: mineables.xml
  std::string message;         // the I/O error, or the XML reader's description
};

std::string to_string(const VeinRulesError& error);

// What one file declares: its vein types in document order and its rules in
// the order of their end tags.
struct MinablesSections {
  std::vector<MineableDef> definitions;
  std::vector<PlacementRule> rules;
};

Result<MinablesSections, VeinRulesError> read_minables_sections(std::string_view bytes);

// Merges mineables.xml with the world definition file, when there is one.
Result<VeinRules, VeinRulesError> build_vein_rules(std::string_view mineables_xml,
                                                   std::optional<std::string_view> world_xml);

// Reads streaming_assets/Data/mineables.xml and, for a world named W, the file
// streaming_assets/Worlds/W/W.xml. A world file that cannot be read counts as
// absent, and so does a world name that is not one plain path component (a
// name with a separator or "..", read from a save, must not lead elsewhere).
Result<VeinRules, VeinRulesError> load_vein_rules(const std::filesystem::path& streaming_assets,
                                                  std::optional<std::string_view> world_name);

// The value of the first attribute named exactly `name` in a tag's attribute
// bytes, raw (invalid UTF-8 replaced); none when there is none, or when the
// attribute list turns out malformed before it is reached.
std::optional<std::string> find_attribute(std::string_view attributes, std::string_view name);

// A Surface condition without a Value attribute reads this.
inline constexpr std::string_view default_surface_value() { return "true"; }

// The rule's candidate vein types: each vein name with a definition, in order;
// a name listed twice counts twice. Indices into `rules.definitions`.
std::vector<std::uint32_t> rule_candidate_indices(const VeinRules& rules, const PlacementRule& rule);
// The same as copies of the definitions.
std::vector<MineableDef> rule_candidates(const VeinRules& rules, const PlacementRule& rule);

}  // namespace stationeers
