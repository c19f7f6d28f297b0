#pragma once

// Which edit of an edit map an element of world.xml or world_meta.xml takes,
// from where it stands: the world's times at depth 2 outside any record, a
// thing's or an atmosphere's texts inside the record whose ReferenceId the
// target names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stationeers/edits/edit_target.hpp"

namespace stationeers {

enum class RecordKind : std::uint8_t { Thing, Atmosphere };

// A ThingSaveData or AtmosphereSaveData element being read. Records do not nest.
struct OpenRecord {
  RecordKind kind = RecordKind::Thing;
  // The path length just after the record's start tag: its children stand at depth + 1.
  std::size_t depth = 0;
  // The unescaped text of its ReferenceId child, once read.
  std::optional<std::string> reference_id;
};

// Which entry of `edits` applies to an element named `name` standing at
// `depth` (the root alone is depth 1), given the open element names `path`
// (outermost first) and the open record, if any. nullptr when none applies.
const EditEntry* edit_for_element(const EditMap& edits, std::span<const std::string_view> path, std::size_t depth,
                                  std::string_view name, const OpenRecord* record);

}  // namespace stationeers
