#pragma once

// The axes of a position element (WorldPosition of a thing, Position of an
// atmosphere, the Grid of a room's cell), shared by the readers of world.xml.

#include <cstdint>
#include <string_view>

namespace stationeers::detail {

enum class Axis : std::uint8_t { None, X, Y, Z };

// Exactly one character x, y or z names an axis; anything else none.
inline Axis classify_axis(std::string_view name) {
  if (name.size() != 1) return Axis::None;
  switch (name[0]) {
    case 'x': return Axis::X;
    case 'y': return Axis::Y;
    case 'z': return Axis::Z;
    default: return Axis::None;
  }
}

}  // namespace stationeers::detail
