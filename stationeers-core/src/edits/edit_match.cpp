/*
 * Finds the edit, if there is one, for an element met while walking the XML. The returned pointer
 * leads into the map, so it lasts only as long as that entry.
 */
#include "stationeers/edits/edit_match.hpp"

namespace stationeers {

const EditEntry* edit_for_element(const EditMap& edits, std::span<const std::string_view> path, std::size_t depth,
                                  std::string_view name, const OpenRecord* record) {
  auto find = [&](const EditTargetKey& key) -> const EditEntry* {
    auto it = edits.find(key);
    return it == edits.end() ? nullptr : &*it;
  };
  if (record == nullptr) {
    // Outside a record only these two names directly under the root can match, so the same names
    // deeper down are left alone.
    if (depth != 2 || (name != "DateTime" && name != "DaysPast")) return nullptr;
    if (const EditEntry* entry = find({EditTargetKind::WorldTime, name, {}, {}})) return entry;
    return find({EditTargetKind::MetaTime, name, {}, {}});
  }
  if (!record->reference_id) return nullptr;
  const std::string_view id = *record->reference_id;
  if (record->kind == RecordKind::Atmosphere) {
    if (depth != record->depth + 1) return nullptr;
    return find({EditTargetKind::AtmosphereText, id, name, {}});
  }
  if (depth == record->depth + 1) return find({EditTargetKind::ThingText, id, name, {}});
  // For a record at depth 3, its children are at depth 4 and a nested leaf at depth 5, with
  // path[3] naming the container between them.
  if (depth == record->depth + 2 && record->depth < path.size()) {
    return find({EditTargetKind::NestedText, id, path[record->depth], name});
  }
  return nullptr;
}

}  // namespace stationeers
