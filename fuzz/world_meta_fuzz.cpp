// world_meta.xml over any bytes: no crash; a failure has a text, and a
// success gives numbers the file may not even hold (0 for what does not parse).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stationeers/world/world_meta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto meta = stationeers::parse_world_meta(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!meta && stationeers::to_string(meta.error()).empty()) std::abort();
  return 0;
}
