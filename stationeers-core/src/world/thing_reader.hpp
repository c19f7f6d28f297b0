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
#include "stationeers/world/world_xml_error.hpp"  // ThingTypeCount, WorldXmlError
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

using ThingAxes = AxisWalk<double>::Axes;

// Where a field's text stands: an own child of the thing, or a child of its
// DamageState (where Hydration is the damage, not the vital).
enum class ThingScope : std::uint8_t { Own, Damage };

constexpr std::string_view kThingSaveData = "ThingSaveData";
// The types whose things have records of their own: chips and humans.
constexpr std::string_view kChipType = "ProgrammableChipSaveData";
constexpr std::string_view kHumanType = "HumanSaveData";

// The children of a thing that some reader keeps; each reader ignores the
// ones it does not read. The last group only means something inside
// DamageState (Hydration is the damage there and the vital elsewhere). None:
// no element open whose text counts; Other: an element whose text goes nowhere.
enum class ThingField : std::uint8_t {
  None,
  Other,
  ReferenceId,
  PrefabName,
  CustomName,
  ParentReferenceId,
  ParentSlotId,
  Quantity,
  PipeNetworkId,
  OwnerSteamId,
  State,
  SourceCode,
  Mood,
  Hygiene,
  FoodQuality,
  Nutrition,
  Hydration,
  Oxygenation,
  DaysLived,
  Currency,
  PowerStored,
  HealthCurrent,
  Brute,
  Burn,
  Oxygen,
  Starvation,
  Toxic,
  Radiation,
  Stun,
  Decay,
};

// Names are told apart by length first, so most comparisons end at one
// integer; a name matches exactly or is Other.
inline ThingField classify_thing_field(std::string_view name) {
  switch (name.size()) {
    case 4:
      if (name == "Mood") return ThingField::Mood;
      if (name == "Burn") return ThingField::Burn;
      if (name == "Stun") return ThingField::Stun;
      break;
    case 5:
      if (name == "State") return ThingField::State;
      if (name == "Brute") return ThingField::Brute;
      if (name == "Toxic") return ThingField::Toxic;
      if (name == "Decay") return ThingField::Decay;
      break;
    case 6:
      if (name == "Oxygen") return ThingField::Oxygen;
      break;
    case 7:
      if (name == "Hygiene") return ThingField::Hygiene;
      break;
    case 8:
      if (name == "Quantity") return ThingField::Quantity;
      if (name == "Currency") return ThingField::Currency;
      break;
    case 9:
      if (name == "Nutrition") return ThingField::Nutrition;
      if (name == "Hydration") return ThingField::Hydration;
      if (name == "DaysLived") return ThingField::DaysLived;
      if (name == "Radiation") return ThingField::Radiation;
      break;
    case 10:
      if (name == "PrefabName") return ThingField::PrefabName;
      if (name == "CustomName") return ThingField::CustomName;
      if (name == "SourceCode") return ThingField::SourceCode;
      if (name == "Starvation") return ThingField::Starvation;
      break;
    case 11:
      if (name == "ReferenceId") return ThingField::ReferenceId;
      if (name == "PowerStored") return ThingField::PowerStored;
      if (name == "FoodQuality") return ThingField::FoodQuality;
      if (name == "Oxygenation") return ThingField::Oxygenation;
      break;
    case 12:
      if (name == "ParentSlotId") return ThingField::ParentSlotId;
      if (name == "OwnerSteamId") return ThingField::OwnerSteamId;
      break;
    case 13:
      if (name == "PipeNetworkId") return ThingField::PipeNetworkId;
      if (name == "HealthCurrent") return ThingField::HealthCurrent;
      break;
    case 17:
      if (name == "ParentReferenceId") return ThingField::ParentReferenceId;
      break;
    default:
      break;
  }
  return ThingField::Other;
}

// The text fields that every reader keeps for a thing, in the reader's own
// record (views or strings); none for every other field.
template <class Record>
auto* common_text_field(Record& record, ThingField field) {
  using Text = decltype(record.reference_id);
  switch (field) {
    case ThingField::ReferenceId: return &record.reference_id;
    case ThingField::PrefabName: return &record.prefab;
    case ThingField::CustomName: return &record.custom_name;
    case ThingField::ParentReferenceId: return &record.parent_reference_id;
    case ThingField::ParentSlotId: return &record.parent_slot_id;
    default: return static_cast<Text*>(nullptr);
  }
}

// What a reader offers the thing walk.
template <class Sink>
concept ThingSink = requires(Sink& sink, std::string_view text, ThingField field, ThingScope scope,
                             WorldXmlError error) {
  sink.thing_begins(text);               // a fresh thing of this type: its fields reset
  sink.thing_empty(field);               // a self-closing own child
  sink.thing_text(field, scope, text);   // a text of a field, raw
  sink.thing_ends();                     // the thing is complete: the walk's position() and
                                         // position_open() tell where it stands
  sink.thing_error(std::move(error));    // its type attribute is malformed
};

// The walk itself: a reader hands it every event inside a thing, and any
// ThingSaveData start tag, and it hands the thing's fields to the reader.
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
    if (axes_.is_open()) return axes_.axes();
    return std::nullopt;
  }

  template <ThingSink Sink>
  bool on_start(const xml::Event& event, Sink& sink) {
    const std::string_view name = event.name;
    if (name == kThingSaveData) return begin(event.attributes, sink);
    ++depth_;
    current_ = ThingField::Other;
    if (axes_.is_open()) {
      axes_.on_start(name);
    } else if (depth_ == 1) {
      if (name == kWorldPosition) {
        axes_.open();
        current_ = ThingField::None;
      } else if (name == kDamageState) {
        in_damage_ = true;
        current_ = ThingField::None;
      } else {
        current_ = classify_thing_field(name);
      }
    } else if (depth_ == 2 && in_damage_) {
      current_ = classify_thing_field(name);
    }
    return true;
  }

  // Only an own child empties a field; an empty WorldPosition changes nothing.
  template <ThingSink Sink>
  void on_empty(std::string_view name, Sink& sink) {
    if (depth_ == 0) sink.thing_empty(classify_thing_field(name));
  }

  template <ThingSink Sink>
  void on_end(std::string_view name, Sink& sink) {
    if (name == kThingSaveData) {
      sink.thing_ends();
      reset(false);
      return;
    }
    if (axes_.is_open()) {
      if (axes_.on_end()) position_ = axes_.axes();
    } else if (depth_ == 1) {
      in_damage_ = false;
    }
    if (depth_ > 0) --depth_;
    current_ = ThingField::None;
  }

  // True when the text belonged to the thing (an axis or a child element is
  // open), whether or not the reader keeps it.
  template <ThingSink Sink>
  bool on_text(std::string_view raw, Sink& sink) {
    if (axes_.on_text(raw, scratch_)) return true;
    if (!in_thing_ || current_ == ThingField::None) return false;
    if (current_ != ThingField::Other) {
      sink.thing_text(current_, in_damage_ ? ThingScope::Damage : ThingScope::Own, raw);
    }
    return true;
  }

 private:
  static constexpr std::string_view kWorldPosition = "WorldPosition";
  static constexpr std::string_view kDamageState = "DamageState";

  template <ThingSink Sink>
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
    in_damage_ = false;
    depth_ = 0;
    current_ = ThingField::None;
    axes_.close();
    position_.reset();
  }

  bool in_thing_ = false;
  bool in_damage_ = false;
  // Elements open inside the thing: 1 while an own child is open.
  std::uint32_t depth_ = 0;
  ThingField current_ = ThingField::None;
  // The walk inside WorldPosition, open while it is.
  AxisWalk<double> axes_;
  std::optional<ThingAxes> position_;
  std::string scratch_;
  std::string type_scratch_;
};

}  // namespace stationeers::detail
