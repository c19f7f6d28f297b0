// The world.xml detail reader over any bytes, with the order of its rooms and
// their cells checked.
#include <cstdint>
#include <string_view>

#include "stationeers/world/world_detail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto detail = stationeers::parse_world_detail(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!detail) return 0;
  const auto& rooms = detail->rooms;
  for (std::size_t i = 0; i + 1 < rooms.size(); ++i) {
    if (!stationeers::numeric_id_less(rooms[i].room_id, rooms[i + 1].room_id)) __builtin_trap();
  }
  for (const auto& room : rooms) {
    if (room.cell_count <= 0 || room.room_id.empty()) __builtin_trap();
    if (static_cast<std::size_t>(room.cell_count) != room.cells.size()) __builtin_trap();
  }
  return 0;
}
