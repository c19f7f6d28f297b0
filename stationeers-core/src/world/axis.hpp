#pragma once

// The axes of a position element (WorldPosition of a thing, Position of an
// atmosphere, the Grid of a room's cell), shared by the readers of world.xml.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "stationeers/xml/text.hpp"
#include "xml/decoded_text.hpp"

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

// An axis takes its text as the tokenizer gives it, without the Unicode trim;
// a text that is no number of the axis's kind reads as 0.
template <class Value>
Value parse_axis(std::string_view raw, std::string& scratch) {
  static_assert(std::is_same_v<Value, double> || std::is_same_v<Value, std::int32_t>, "axes are reals or cells");
  const std::string_view text = xml::decode_text(raw, scratch);
  if constexpr (std::is_same_v<Value, double>) {
    return xml::parse_f64(text).value_or(0.0);
  } else {
    return xml::parse_i32(text).value_or(0);
  }
}

// The walk inside one axis container: its own children x, y and z give the
// axes, anything deeper gives nothing. The container's owner opens it on the
// container's start tag, hands it the tags and texts met while it is open, and
// learns from on_end when the container itself has ended.
template <class Value>
class AxisWalk {
 public:
  using Axes = std::array<Value, 3>;

  bool is_open() const { return open_; }
  // The axes read so far; zero where none was given.
  const Axes& axes() const { return axes_; }

  // The container's start tag: a second container of the same record starts
  // from zero.
  void open() {
    open_ = true;
    depth_ = 0;
    axis_ = Axis::None;
    axes_ = {};
  }
  // The record ends or starts afresh while the container is open.
  void close() {
    open_ = false;
    axis_ = Axis::None;
  }

  void on_start(std::string_view name) {
    ++depth_;
    axis_ = depth_ == 1 ? classify_axis(name) : Axis::None;
  }

  // True when the end tag is the container's own: end names match their start
  // tags, so the depth tells.
  bool on_end() {
    axis_ = Axis::None;
    if (depth_ == 0) {
      open_ = false;
      return true;
    }
    --depth_;
    return false;
  }

  // True when the text was an axis's. A self-closing element inside an axis
  // leaves the axis open, so a text after it still counts.
  bool on_text(std::string_view raw, std::string& scratch) {
    if (axis_ == Axis::None) return false;
    axes_[static_cast<std::size_t>(axis_) - 1] = parse_axis<Value>(raw, scratch);
    return true;
  }

 private:
  static_assert(static_cast<int>(Axis::X) == 1 && static_cast<int>(Axis::Z) == 3, "axes index the triple");

  bool open_ = false;
  // Elements open inside the container: 1 while an axis (or another own child) is open.
  std::uint32_t depth_ = 0;
  Axis axis_ = Axis::None;
  Axes axes_{};
};

}  // namespace stationeers::detail
