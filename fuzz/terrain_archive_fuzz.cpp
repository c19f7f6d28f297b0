// terrain.dat over any bytes: a parsed archive writes back to the same bytes
// and survives a restore over its whole extent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stationeers/ores/ore_restore.hpp"
#include "stationeers/terrain/terrain_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  auto parsed = parse_terrain_archive(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const std::string written = write_terrain_archive(*parsed);
  auto again = parse_terrain_archive(written);
  if (!again || write_terrain_archive(*again) != written) std::abort();
  (void)restore_ores_in_box(*parsed, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, nullptr);
  return 0;
}
