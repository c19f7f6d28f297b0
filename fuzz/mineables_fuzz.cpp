// The ore catalogue's mineables.xml over any bytes: no crash, no partial
// failure without a text, and every row of the table keyed by the CRC of its
// vein name with both names set.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stationeers/ores/mineables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  MineableTable table = builtin_mineables();
  auto parsed = parse_mineables_xml(table, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed && to_string(parsed.error()).empty()) std::abort();
  for (const auto& [id, def] : table) {
    if (id != def.id || id != mineable_id(def.vein_name) || def.vein_name.empty() || def.ore_name.empty()) std::abort();
    if (ore_name_for_id(table, id) != def.ore_name) std::abort();
  }
  return 0;
}
