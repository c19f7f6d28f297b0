// The world.xml summary reader over any bytes.
#include <cstdint>
#include <string_view>

#include "stationeers/world/world_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)stationeers::parse_world_summary(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
