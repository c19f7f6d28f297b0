#pragma once

// The walk over the things of world.xml that the summary and the detail reader
// share. A thing's fields are its own children, the elements one level inside
// its ThingSaveData (the level an edit of the thing rewrites), and the children
// of two containers: WorldPosition (the axes) and DamageState. Anything deeper
// inside another child is not a field of the thing: a SpawnGas's Quantity or a
// Reagent's Quantity is not the thing's Quantity.

#include <array>
#include <cstdint>
#include <deque>  // stable storage for the keys of ThingTypeCounter
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stationeers/result.hpp"
#include "stationeers/world/world_summary.hpp"  // ThingTypeCount, WorldXmlError
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "world/axis.hpp"
#include "xml/decoded_text.hpp"

namespace stationeers::detail {

// True when the attribute's local name (after its last colon, or the whole name)
// is exactly "type": both `type` and `xsi:type` name a thing's type.
bool is_thing_type_attribute(std::string_view name);

// Reads the attributes of a ThingSaveData tag (the event's `attributes` slice)
// and gives the value of the last thing-type attribute, raw, with invalid UTF-8
// replaced by U+FFFD (then held in `scratch`); empty when there is none. A
// malformed attribute gives the Attribute error.
Result<std::string_view, WorldXmlError> read_thing_type(std::string_view attributes, std::string& scratch);

// Counts things by type; an empty type counts as "Unknown". Keys are copied
// once, on their first appearance, so callers may pass views of any lifetime.
class ThingTypeCounter {
 public:
  void add(std::string_view type);
  // One entry per type, by count descending, then by type in byte order (a
  // prefix sorts first). Leaves the counter empty.
  std::vector<ThingTypeCount> take_sorted();

 private:
  std::deque<std::string> keys_;
  std::unordered_map<std::string_view, std::int32_t> counts_;
};

using ThingAxes = std::array<double, 3>;

// Where a field's text stands: an own child of the thing, or a child of its
// DamageState (where Hydration is the damage, not the vital).
enum class ThingScope : std::uint8_t { Own, Damage };

constexpr std::string_view kThingSaveData = "ThingSaveData";

// The walk itself. `Field` is the reader's own classification of child names,
// with the values `None` (no element open whose text counts) and `Other` (an
// element whose text goes nowhere). The reader, the `Sink`, supplies:
//   Field thing_field(std::string_view name)       names to fields, by length first
//   void thing_begins(std::string_view type)       a fresh thing (its fields reset)
//   void thing_empty(Field field)                  a self-closing own child
//   void thing_text(Field, ThingScope, std::string_view raw)
//   void thing_ends()                              the thing is complete; position() and
//                                                  position_open() tell where it stands
//   void thing_error(WorldXmlError error)          its type attribute is malformed
template <class Field>
class ThingWalk {
 public:
  bool in_thing() const { return in_thing_; }
  // Whether a start tag belongs to the walk: any inside a thing, and a
  // ThingSaveData anywhere (a nested one starts afresh and the outer is lost).
  bool claims_start(std::string_view name) const { return in_thing_ || name == kThingSaveData; }

  // The thing's WorldPosition once it has ended; absent before.
  const std::optional<ThingAxes>& position() const { return position_; }
  // The axes read so far when the thing ends inside its WorldPosition.
  std::optional<ThingAxes> position_open() const {
    if (in_position_) return axes_;
    return std::nullopt;
  }

  template <class Sink>
  bool on_start(const xml::Event& event, Sink& sink) {
    const std::string_view name = event.name;
    if (name == kThingSaveData) return begin(event.attributes, sink);
    ++depth_;
    axis_ = Axis::None;
    current_ = Field::Other;
    if (depth_ == 1) {
      if (name == kWorldPosition) {
        in_position_ = true;
        axes_ = {};
        current_ = Field::None;
      } else if (name == kDamageState) {
        in_damage_ = true;
        current_ = Field::None;
      } else {
        current_ = sink.thing_field(name);
      }
    } else if (depth_ == 2) {
      if (in_position_) {
        axis_ = classify_axis(name);
      } else if (in_damage_) {
        current_ = sink.thing_field(name);
      }
    }
    return true;
  }

  // Only an own child empties a field; an empty WorldPosition changes nothing.
  template <class Sink>
  void on_empty(std::string_view name, Sink& sink) {
    if (depth_ == 0) sink.thing_empty(sink.thing_field(name));
  }

  template <class Sink>
  void on_end(std::string_view name, Sink& sink) {
    if (name == kThingSaveData) {
      sink.thing_ends();
      reset(false);
      return;
    }
    if (depth_ == 1) {
      if (in_position_) position_ = axes_;
      in_position_ = false;
      in_damage_ = false;
    }
    if (depth_ > 0) --depth_;
    axis_ = Axis::None;
    current_ = Field::None;
  }

  // True when the text belonged to the thing (an axis or a child element is
  // open), whether or not the reader keeps it.
  template <class Sink>
  bool on_text(std::string_view raw, Sink& sink) {
    if (axis_ != Axis::None) {
      // Axes take the text as the reader gives it, without the Unicode trim.
      const double value = xml::parse_f64(xml::decode_text(raw, scratch_)).value_or(0.0);
      axes_[static_cast<std::size_t>(axis_) - 1] = value;
      return true;
    }
    if (!in_thing_ || current_ == Field::None) return false;
    if (current_ != Field::Other) sink.thing_text(current_, in_damage_ ? ThingScope::Damage : ThingScope::Own, raw);
    return true;
  }

 private:
  static constexpr std::string_view kWorldPosition = "WorldPosition";
  static constexpr std::string_view kDamageState = "DamageState";

  template <class Sink>
  bool begin(std::string_view attributes, Sink& sink) {
    reset(true);
    auto type = read_thing_type(attributes, type_scratch_);
    if (!type) {
      sink.thing_error(std::move(type).error());
      return false;
    }
    // A view of the input, or of type_scratch_, which no one touches before the
    // next thing begins.
    sink.thing_begins(*type);
    return true;
  }

  void reset(bool in_thing) {
    in_thing_ = in_thing;
    in_position_ = false;
    in_damage_ = false;
    depth_ = 0;
    axis_ = Axis::None;
    current_ = Field::None;
    position_.reset();
  }

  static_assert(static_cast<int>(Axis::X) == 1 && static_cast<int>(Axis::Z) == 3, "axes index the triple");

  bool in_thing_ = false;
  bool in_position_ = false;
  bool in_damage_ = false;
  // Elements open inside the thing: 1 while an own child is open.
  std::uint32_t depth_ = 0;
  Axis axis_ = Axis::None;
  Field current_ = Field::None;
  ThingAxes axes_{};
  std::optional<ThingAxes> position_;
  std::string scratch_;
  std::string type_scratch_;
};

}  // namespace stationeers::detail
