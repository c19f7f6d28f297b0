#pragma once

// The streaming rewrite of world.xml and world_meta.xml: every event of the
// input is copied, and the texts of the elements that an edit map targets are
// replaced. Untouched parts come out byte for byte, except that a UTF-8 byte
// order mark at the start is dropped, white space before the ">" of an end tag
// is dropped and a DOCTYPE keyword is written "<!DOCTYPE ". An edited element
// keeps its attributes, and a new text reads back exactly as given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/edits/edit_target.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

struct XmlRewriteResult {
  std::string bytes;
  // Distinct reference-id texts among the replaced thing texts (ThingText, NestedText).
  std::uint32_t things_modified = 0;
  // Distinct reference-id texts among the replaced atmosphere texts.
  std::uint32_t atmospheres_modified = 0;
  // A WorldTime or MetaTime target was replaced.
  bool time_set = false;
  // The targets of the map that no element took, in the map's order.
  std::vector<EditTarget> unmatched;
};

// The text that the edit pipeline shows after "xml rewrite: ".
struct XmlRewriteError {
  std::string message;
};

Result<XmlRewriteResult, XmlRewriteError> rewrite_xml_entry(std::string_view bytes, const EditMap& edits);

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
