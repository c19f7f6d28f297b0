/*
 * Turns the JSON of the edit queue into the core's typed edits, or into a reason text at the first
 * fault. The list decoder hands each element to the decoder of one edit, which settles the kind
 * first and then reads the members through a small view. That view hides whether the element came
 * as an object or as an array, so one switch serves both forms. Text and time edits are also
 * checked by value before they are built. Nothing is kept between calls, and one bad edit fails
 * the whole list.
 */
#include "commands/edit_decoding.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/arguments.hpp"
#include "stationeers/xml/text.hpp"  // the number grammar of the game's XML

namespace quillmoor {

namespace {

using stationeers::Edit;
using Json = nlohmann::json;
// The value of each enumerator is its index in kKinds. The code casts in both directions, so a new
// kind must be put at the same place in both.
enum class Kind { SetThingText, SetThingNestedText, SetAtmosphereText, SetWorldTime, RestoreOresInBox };

struct KindInfo {
  std::string_view name;
  std::string_view struct_name;  // "struct variant Edit::..."
  // The number of elements the array form must have after the kind. Optional members count too, so
  // there they are sent as null; the object form does not use this number.
  std::size_t members;
};

// Each count must be one more than the highest position decode_members asks for: RestoreOresInBox
// reads positions 0 to 6, hence 7. The row order is also the order of the names in the "unknown
// variant" text.
constexpr std::array<KindInfo, 5> kKinds = {{
    {"SetThingText", "struct variant Edit::SetThingText", 3},
    {"SetThingNestedText", "struct variant Edit::SetThingNestedText", 4},
    {"SetAtmosphereText", "struct variant Edit::SetAtmosphereText", 3},
    {"SetWorldTime", "struct variant Edit::SetWorldTime", 2},
    {"RestoreOresInBox", "struct variant Edit::RestoreOresInBox", 7},
}};

// For a value of the wrong JSON type; invalid_value below is for one of the right type whose
// content is refused.
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

Decoded<Kind> parse_edit_kind(const Json& value) {
  if (!value.is_string()) return stationeers::unexpected(invalid_type(value, "variant identifier"));
  const std::string& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    // Correct only while kKinds keeps the order of Kind: index 3 becomes SetWorldTime.
    if (kKinds[i].name == text) return static_cast<Kind>(i);
  }
  // For "Foo" the text starts: unknown variant `Foo`, expected one of `SetThingText`,
  // `SetThingNestedText`. The names come from the table, so a new row shows up here without
  // further work.
  std::string message = "unknown variant `" + text + "`, expected one of ";
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (i > 0) message += ", ";
    message += "`" + std::string(kKinds[i].name) + "`";
  }
  return stationeers::unexpected(std::move(message));
}

// The members of one edit, by name (object form) or by position (array form,
// after the kind). A member the variant does not have is never asked for, so
// it is ignored whatever its value.
class Members {
 public:
  // These two factories are the only way in, so exactly one of the pointers is set. get() relies
  // on it: when object_ is null it uses array_ without a check.
  static Members of_object(const Json& object) { return Members(&object, nullptr); }
  static Members of_array(const Json& array) { return Members(nullptr, &array); }

  // nullptr when the member is absent.
  const Json* get(std::string_view name, std::size_t position) const {
    // The object form looks only at the name and the array form only at the position, so callers
    // must pass a pair that means the same member.
    if (object_ != nullptr) {
      auto it = object_->find(name);
      return it == object_->end() ? nullptr : &*it;
    }
    // Position 0 of the array is the kind.
    return position + 1 < array_->size() ? &(*array_)[position + 1] : nullptr;
  }

 private:
  Members(const Json* object, const Json* array) : object_(object), array_(array) {}
  // Both pointers are borrowed: the JSON value must outlive this view and stay unchanged while a
  // pointer from get() is in use.
  const Json* object_;
  const Json* array_;
};

// Absent and null fail differently: an absent member is a missing field, while null is present but
// not a string and gives "invalid type".
Decoded<std::string> required_string(const Members& members, std::string_view name, std::size_t position) {
  const Json* value = members.get(name, position);
  if (value == nullptr) return stationeers::unexpected(missing_field(name));
  if (!value->is_string()) return stationeers::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// Only absence is handled here. Null and values of other types go to decode_i32, whose failure is
// the one reported.
Decoded<std::int32_t> required_i32(const Members& members, std::string_view name, std::size_t position) {
  const Json* value = members.get(name, position);
  if (value == nullptr) return stationeers::unexpected(missing_field(name));
  return decode_i32(*value);
}

// An optional integer member: absent or null is absent, anything else goes to `decode`.
template <class Int>
Decoded<std::optional<Int>> optional_integer(const Members& members, std::string_view name, std::size_t position,
                                             Decoded<Int> (*decode)(const Json&)) {
  const Json* value = members.get(name, position);
  // The array form has a fixed length, so null is its way to leave a member out; the object form
  // may use either.
  if (value == nullptr || value->is_null()) return std::optional<Int>();
  QM_TRY(number, decode(*value));
  return std::optional<Int>(number);
}

// Absent or null gives no list, while [] gives a list without names. The two stay apart up to
// EditList, where the first leaves no entry and the second an empty one.
Decoded<std::optional<std::vector<std::string>>> optional_string_list(const Members& members, std::string_view name,
                                                                      std::size_t position) {
  using List = std::optional<std::vector<std::string>>;
  const Json* value = members.get(name, position);
  if (value == nullptr || value->is_null()) return List();
  if (!value->is_array()) return stationeers::unexpected(invalid_type(*value, "a sequence"));
  std::vector<std::string> names;
  names.reserve(value->size());
  for (const Json& element : *value) {
    // One element that is not a string refuses the whole list, null included; names are not
    // skipped.
    if (!element.is_string()) return stationeers::unexpected(invalid_type(element, "a string"));
    names.push_back(element.get<std::string>());
  }
  return List(std::move(names));
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// The last tick of 9999-12-31, the latest date the game's clock can hold; its
// first is 0001-01-01.
constexpr std::int64_t kLastTick = 3155378975999999999;

// The elements that the views edit as numbers, so a new text must be one the
// game reads as a number. `container` is empty for a direct child of the record.
struct NumberField {
  // The kind is part of the match, so Oxygen must be a number for an atmosphere but is free text
  // for a thing.
  Kind kind;
  std::string_view container;
  std::string_view name;
  bool prefix = false;  // every name that starts with `name`
};

// A name that is not listed takes any text, so an element that a view starts to edit as a number
// has to be added here.
constexpr NumberField kNumberFields[] = {
    // Things: the things view and the players' vitals.
    {Kind::SetThingText, "", "Quantity"},
    {Kind::SetThingText, "", "PowerStored"},
    {Kind::SetThingText, "", "HealthCurrent"},
    {Kind::SetThingText, "", "Oxygenation"},
    {Kind::SetThingText, "", "Nutrition"},
    {Kind::SetThingText, "", "Hydration"},
    {Kind::SetThingText, "", "Mood"},
    {Kind::SetThingText, "", "Hygiene"},
    {Kind::SetThingText, "", "FoodQuality"},
    {Kind::SetThingNestedText, "WorldPosition", "x"},
    {Kind::SetThingNestedText, "WorldPosition", "y"},
    {Kind::SetThingNestedText, "WorldPosition", "z"},
    // Atmospheres: volume, energy and the amount of each gas.
    {Kind::SetAtmosphereText, "", "Volume"},
    {Kind::SetAtmosphereText, "", "Energy"},
    {Kind::SetAtmosphereText, "", "Oxygen"},
    {Kind::SetAtmosphereText, "", "Nitrogen"},
    {Kind::SetAtmosphereText, "", "CarbonDioxide"},
    {Kind::SetAtmosphereText, "", "Volatiles"},
    {Kind::SetAtmosphereText, "", "Chlorine"},
    {Kind::SetAtmosphereText, "", "Water"},
    {Kind::SetAtmosphereText, "", "PollutedWater"},
    {Kind::SetAtmosphereText, "", "NitrousOxide"},
    {Kind::SetAtmosphereText, "", "Steam"},
    {Kind::SetAtmosphereText, "", "Hydrogen"},
    {Kind::SetAtmosphereText, "", "Helium"},
    {Kind::SetAtmosphereText, "", "Hydrazine"},
    {Kind::SetAtmosphereText, "", "Silanol"},
    {Kind::SetAtmosphereText, "", "HydrochloricAcid"},
    {Kind::SetAtmosphereText, "", "Ozone"},
    {Kind::SetAtmosphereText, "", "Liquid", true},
};

bool is_number_field(Kind kind, std::string_view container, std::string_view name) {
  for (const NumberField& field : kNumberFields) {
    // Kind and container must match before the name counts: x inside WorldPosition is a number
    // field, x as a direct child is not.
    if (field.kind != kind || field.container != container) continue;
    // With `prefix` set, both "Liquid" itself and a longer name such as "LiquidOxygen" match; case
    // matters.
    if (field.prefix ? name.starts_with(field.name) : name == field.name) return true;
  }
  return false;
}

// A finite decimal number as the game writes and reads it (invariant culture):
// an optional sign, digits with an optional fraction, an optional exponent.
// No white space, digit groups, hexadecimal or the words for infinity and NaN.
bool is_finite_decimal(std::string_view text) {
  // Looks at the characters alone, not their order: "0x10", "inf" and " 5" stop here, while "1-2"
  // and the empty text pass and are left to the parser.
  if (text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
  const std::optional<double> value = stationeers::xml::parse_f64(text);
  // A text such as "1e999" passes the character test but is too large for a double, so an infinite
  // result has to be refused here.
  return value && std::isfinite(*value);
}

// What a text edit may change: never a record's id (another thing may hold the
// new one), and a number field only to a number.
Decoded<void> check_text_edit(Kind kind, std::string_view container, std::string_view name, std::string_view role,
                              const std::string& value) {
  // Tested before the number rule and whatever the container, so a nested leaf of this name is
  // refused too. `role` only supplies the word "child" or "leaf" for the message.
  if (name == "ReferenceId") {
    return stationeers::unexpected(invalid_value(Json(std::string(name)), "a " + std::string(role) +
                                                                 " other than ReferenceId, which holds the record's id"));
  }
  if (is_number_field(kind, container, name) && !is_finite_decimal(value)) {
    // The path tells nested fields from direct ones in the message: a bad x is reported as
    // "WorldPosition/x", a bad Mood as "Mood".
    const std::string field = container.empty() ? std::string(name) : std::string(container) + "/" + std::string(name);
    return stationeers::unexpected(invalid_value(Json(value), "a finite number for " + field));
  }
  return {};
}

// Both ends of the tick range are allowed: 0 and kLastTick pass, -1 does not. An absent value
// passes, and when both are out of range the ticks are the ones reported.
Decoded<void> check_world_time(const stationeers::SetWorldTime& time) {
  if (time.date_time_ticks && (*time.date_time_ticks < 0 || *time.date_time_ticks > kLastTick)) {
    return stationeers::unexpected(
        invalid_value(Json(*time.date_time_ticks), "world time ticks from 0 to " + std::to_string(kLastTick)));
  }
  if (time.days_past && *time.days_past < 0) {
    return stationeers::unexpected(invalid_value(Json(*time.days_past), "days past of 0 or more"));
  }
  return {};
}

// Members are read in the order of their positions, so with several faults the first in that order
// is reported. The checks on content run only once every member of the edit has been read.
Decoded<DecodedEdit> decode_members(Kind kind, const Members& m) {
  switch (kind) {
    case Kind::SetThingText: {
      QM_TRY(reference_id, required_string(m, "reference_id", 0));
      QM_TRY(child, required_string(m, "child", 1));
      QM_TRY(value, required_string(m, "value", 2));
      // Must stay ahead of the moves below, which take the strings this check reads.
      if (auto checked = check_text_edit(kind, {}, child, "child", value); !checked) {
        return stationeers::unexpected(std::move(checked).error());
      }
      // The empty braces leave allowed_ores without a value; only a restore edit can fill it.
      return DecodedEdit{stationeers::SetThingText{std::move(reference_id), std::move(child), std::move(value)}, {}};
    }
    case Kind::SetThingNestedText: {
      QM_TRY(reference_id, required_string(m, "reference_id", 0));
      QM_TRY(container, required_string(m, "container", 1));
      QM_TRY(leaf, required_string(m, "leaf", 2));
      QM_TRY(value, required_string(m, "value", 3));
      // Takes the container as well, since the nested number fields are found by container and
      // leaf together.
      if (auto checked = check_text_edit(kind, container, leaf, "leaf", value); !checked) {
        return stationeers::unexpected(std::move(checked).error());
      }
      return DecodedEdit{stationeers::SetThingNestedText{std::move(reference_id), std::move(container), std::move(leaf),
                                                         std::move(value)},
                         {}};
    }
    case Kind::SetAtmosphereText: {
      QM_TRY(reference_id, required_string(m, "reference_id", 0));
      QM_TRY(child, required_string(m, "child", 1));
      QM_TRY(value, required_string(m, "value", 2));
      // The kind passed on selects the atmosphere rows of kNumberFields: Volume must be a number
      // here, though a SetThingText may give it any text.
      if (auto checked = check_text_edit(kind, {}, child, "child", value); !checked) {
        return stationeers::unexpected(std::move(checked).error());
      }
      return DecodedEdit{stationeers::SetAtmosphereText{std::move(reference_id), std::move(child), std::move(value)},
                         {}};
    }
    case Kind::SetWorldTime: {
      // Either member may be left out, and an edit with neither is accepted as well.
      QM_TRY(ticks, optional_integer<std::int64_t>(m, "date_time_ticks", 0, decode_i64));
      QM_TRY(days, optional_integer<std::int32_t>(m, "days_past", 1, decode_i32));
      stationeers::SetWorldTime time{ticks, days};
      if (auto checked = check_world_time(time); !checked) {
        return stationeers::unexpected(std::move(checked).error());
      }
      return DecodedEdit{time, {}};
    }
    case Kind::RestoreOresInBox: {
      QM_TRY(x_min, required_i32(m, "x_min", 0));
      QM_TRY(x_max, required_i32(m, "x_max", 1));
      QM_TRY(y_min, required_i32(m, "y_min", 2));
      QM_TRY(y_max, required_i32(m, "y_max", 3));
      QM_TRY(z_min, required_i32(m, "z_min", 4));
      QM_TRY(z_max, required_i32(m, "z_max", 5));
      QM_TRY(allowed, optional_string_list(m, "allowed_ores", 6));
      // The names travel beside the core's edit, not inside it, and are passed on as sent, without
      // a look at any catalogue.
      return DecodedEdit{stationeers::RestoreOresInBox{x_min, x_max, y_min, y_max, z_min, z_max}, std::move(allowed)};
    }
  }
  // Every Kind returns above, and parse_edit_kind yields no other value. The switch has no default
  // label, so a compiler that checks switches can point out a new kind without a case.
  return stationeers::unexpected(std::string("unreachable edit kind"));
}

}  // namespace

// The object form ignores members it does not know, whereas the array form must have the exact
// length, because there only the position says what a value is.
Decoded<DecodedEdit> deserialize_edits(const Json& value) {
  if (value.is_object()) {
    auto kind_member = value.find("kind");
    if (kind_member == value.end()) return stationeers::unexpected(missing_field("kind"));
    QM_TRY(kind, parse_edit_kind(*kind_member));
    return decode_members(kind, Members::of_object(value));
  }
  if (value.is_array()) {
    // Has to come before value[0], which an empty array does not have.
    if (value.empty()) return stationeers::unexpected(missing_field("kind"));
    QM_TRY(kind, parse_edit_kind(value[0]));
    const KindInfo& info = kKinds[static_cast<std::size_t>(kind)];
    // The kind is not counted: ["SetWorldTime", null, 5] has three elements, two of them members,
    // which is what the table asks for.
    const std::size_t present = value.size() - 1;
    // The length is checked only after the kind is known. ["SetWorldTime", 5] gives: invalid
    // length 1, expected struct variant Edit::SetWorldTime with 2 elements.
    if (present < info.members) {
      return stationeers::unexpected("invalid length " + std::to_string(present) + ", expected " +
                                     std::string(info.struct_name) + " with " + std::to_string(info.members) +
                                     " elements");
    }
    // Too many elements get a shorter text without the variant: four members for SetThingText give
    // "invalid length 4, expected 3 elements in sequence".
    if (present > info.members) {
      std::string expected = info.members == 1 ? "1 element in sequence"
                                               : std::to_string(info.members) + " elements in sequence";
      return stationeers::unexpected("invalid length " + std::to_string(present) + ", expected " + expected);
    }
    return decode_members(kind, Members::of_array(value));
  }
  return stationeers::unexpected(invalid_type(value, "internally tagged enum Edit"));
}

Decoded<EditList> deserialize_edit_list(const Json& value) {
  if (!value.is_array()) return stationeers::unexpected(invalid_type(value, "a sequence"));
  EditList list;
  list.edits.reserve(value.size());
  for (const Json& element : value) {
    QM_TRY(decoded, deserialize_edits(element));
    // Must run before the push_back, while the size is still the index this edit will get. For a
    // time edit followed by a restore edit with names, the names are stored under 1.
    if (decoded.allowed_ores) list.allowed_ores.emplace(list.edits.size(), std::move(*decoded.allowed_ores));
    list.edits.push_back(std::move(decoded.edit));
  }
  return list;
}

}  // namespace quillmoor
