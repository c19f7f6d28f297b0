#pragma once

// The place in world.xml or world_meta.xml that an edit changes, and the edit
// map from such places to their new texts. Ids, names and texts are bytes,
// compared byte for byte, untrimmed.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace stationeers {

// The element `name` ("DateTime" or "DaysPast") directly under the root of world.xml.
struct WorldTime {
  std::string name;
  bool operator==(const WorldTime&) const = default;
};

// The element `name` ("DateTime" or "DaysPast") directly under the root of world_meta.xml.
struct MetaTime {
  std::string name;
  bool operator==(const MetaTime&) const = default;
};

// The text of the child `child` of the thing record whose ReferenceId is `reference_id`.
struct ThingText {
  std::string reference_id;
  std::string child;
  bool operator==(const ThingText&) const = default;
};

// The text of the element `leaf` inside the child `container` of that thing record.
struct NestedText {
  std::string reference_id;
  std::string container;
  std::string leaf;
  bool operator==(const NestedText&) const = default;
};

// The text of the child `child` of the atmosphere record whose ReferenceId is `reference_id`.
struct AtmosphereText {
  std::string reference_id;
  std::string child;
  bool operator==(const AtmosphereText&) const = default;
};

using EditTarget = std::variant<WorldTime, MetaTime, ThingText, NestedText, AtmosphereText>;

// The variant's alternatives in order, so that a borrowed key can name one.
enum class EditTargetKind : std::uint8_t { WorldTime, MetaTime, ThingText, NestedText, AtmosphereText };

// A borrowed form of an EditTarget: the rewrite looks up slices of its input
// without copying them into strings. Unused fields are empty.
struct EditTargetKey {
  EditTargetKind kind;
  std::string_view first;   // time element name, or reference id
  std::string_view second;  // child, or container
  std::string_view third;   // leaf
};

EditTargetKey edit_target_key(const EditTarget& target);

// Orders targets by kind, then field by field; transparent, so an
// EditTargetKey finds its target.
struct EditTargetLess {
  using is_transparent = void;
  bool operator()(const EditTargetKey& a, const EditTargetKey& b) const;
  bool operator()(const EditTarget& a, const EditTarget& b) const {
    return (*this)(edit_target_key(a), edit_target_key(b));
  }
  bool operator()(const EditTarget& a, const EditTargetKey& b) const { return (*this)(edit_target_key(a), b); }
  bool operator()(const EditTargetKey& a, const EditTarget& b) const { return (*this)(a, edit_target_key(b)); }
};

// From target to its new text. Built per call; inserting a target that is
// already present replaces its text (`map[target] = text`).
using EditMap = std::map<EditTarget, std::string, EditTargetLess>;
using EditEntry = EditMap::value_type;

// The target for people: "CustomName of thing 42", "WorldPosition/x of thing 42",
// "Volume of atmosphere 7", "DateTime of world.xml", "DaysPast of world_meta.xml".
// Bytes that are not valid UTF-8 are shown as U+FFFD.
std::string describe_edit_target(const EditTarget& target);

}  // namespace stationeers
