// The vein rule reader over any bytes: mineables.xml, then optionally a NUL
// byte and the world definition file. No crash; the rules and definitions
// hold what the simulation relies on; and one chunk replayed over them (no
// base terrain) stays within its bounds whatever the densities and weights.
//
// Seeds and a dictionary: fuzz/seeds/vein_rules_fuzz and fuzz/seeds/vein_rules_fuzz.dict
// (the game's rule shapes, the merge, lenient shapes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "stationeers/ores/vein_rules.hpp"
#include "stationeers/ores/vein_simulation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view mineables = input.substr(0, split);
  std::optional<std::string_view> world;
  if (split != std::string_view::npos) world = input.substr(split + 1);

  auto rules = build_vein_rules(mineables, world);
  if (!rules) {
    if (to_string(rules.error()).empty()) std::abort();
    return 0;
  }
  for (std::size_t i = 0; i < rules->definitions.size(); ++i) {
    const MineableDef& def = rules->definitions[i];
    if (def.vein_name.empty() || def.ore_name.empty() || def.id != mineable_id(def.vein_name)) std::abort();
    if (i > 0 && !(rules->definitions[i - 1].vein_name < def.vein_name)) std::abort();
    if (rules->find_definition(def.vein_name) != i) std::abort();
  }
  std::size_t names = 0;
  for (const PlacementRule& rule : rules->rules) {
    if (rule.id.empty()) std::abort();
    for (std::uint32_t index : rule_candidate_indices(*rules, rule)) {
      if (index >= rules->definitions.size()) std::abort();
    }
    names += rule.vein_names.size();
  }
  // Bounded work: a chunk makes at most 120 attempts per rule.
  if (rules->rules.size() > 64 || names > 4096) return 0;

  const SimulationContext context{*rules, nullptr, static_cast<std::int32_t>(size), 4096, (size & 1) != 0};
  const ChunkCorner corner{-2048, static_cast<std::int32_t>((size % 128) * 32), 2016};
  SimulationCounters counters;
  std::vector<PlacedVein> veins;
  simulate_chunk(context, corner, SimulationSphere{0, 2048, 0, 4000}, counters, veins);
  if (counters.candidates_generated > 120 * rules->rules.size()) std::abort();
  if (veins.size() != counters.veins_accepted) std::abort();
  if (counters.veins_accepted + counters.candidates_rejected_by_dedup != counters.candidates_generated) std::abort();
  for (const PlacedVein& vein : veins) {
    if (vein.definition >= rules->definitions.size()) std::abort();
    if (vein.x - corner.x < 0 || vein.x - corner.x > 32 || vein.z - corner.z < 0 || vein.z - corner.z > 32) std::abort();
    if (vein.y - corner.y < 0 || vein.y - corner.y > 32) std::abort();
  }
  return 0;
}
