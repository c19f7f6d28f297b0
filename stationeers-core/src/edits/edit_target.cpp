/*
 * Turns each kind of edit target into one flat key of a kind and up to three texts, which serves
 * for ordering, lookup and description. The key borrows its text from the target and must not
 * outlive it.
 */
#include "stationeers/edits/edit_target.hpp"

#include <tuple>

#include "stationeers/text/utf8.hpp"

namespace stationeers {

namespace {

struct KeyOf {
  EditTargetKey operator()(const WorldTime& t) const { return {EditTargetKind::WorldTime, t.name, {}, {}}; }
  EditTargetKey operator()(const MetaTime& t) const { return {EditTargetKind::MetaTime, t.name, {}, {}}; }
  EditTargetKey operator()(const ThingText& t) const {
    return {EditTargetKind::ThingText, t.reference_id, t.child, {}};
  }
  EditTargetKey operator()(const NestedText& t) const {
    return {EditTargetKind::NestedText, t.reference_id, t.container, t.leaf};
  }
  EditTargetKey operator()(const AtmosphereText& t) const {
    return {EditTargetKind::AtmosphereText, t.reference_id, t.child, {}};
  }
};

// A new alternative stops the build here until this count, and with it the kinds, is looked at
// again.
static_assert(std::variant_size_v<EditTarget> == 5, "EditTargetKind must list every alternative");

}  // namespace

EditTargetKey edit_target_key(const EditTarget& target) { return std::visit(KeyOf{}, target); }

bool EditTargetLess::operator()(const EditTargetKey& a, const EditTargetKey& b) const {
  // The kind is compared first, so a thing and an atmosphere with the same id and child stay
  // separate entries.
  return std::tie(a.kind, a.first, a.second, a.third) < std::tie(b.kind, b.first, b.second, b.third);
}

std::string describe_edit_target(const EditTarget& target) {
  const EditTargetKey key = edit_target_key(target);
  const std::string first = lossy_utf8(key.first);
  const std::string second = lossy_utf8(key.second);
  const std::string third = lossy_utf8(key.third);
  switch (key.kind) {
    case EditTargetKind::WorldTime:
      return first + " of world.xml";
    case EditTargetKind::MetaTime:
      return first + " of world_meta.xml";
    case EditTargetKind::ThingText:
      return second + " of thing " + first;
    case EditTargetKind::NestedText:
      // A target with id 42, container A and leaf B reads "A/B of thing 42".
      return second + "/" + third + " of thing " + first;
    case EditTargetKind::AtmosphereText:
      return second + " of atmosphere " + first;
  }
  // Reached only by a kind value outside the enumerators above.
  return {};
}

}  // namespace stationeers
