/*
 * Finds a thing's type among its tag's attributes and tallies things per type, in a map keyed by
 * views of strings the counter owns.
 */
#include "world/thing_reader.hpp"

#include <algorithm>
#include <limits>

namespace stationeers::detail {

bool is_thing_type_attribute(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return local == "type";
}

Result<std::string_view, WorldXmlError> read_thing_type(std::string_view attributes, std::string& scratch) {
  xml::AttributeIterator attributes_it(attributes);
  xml::Attribute attribute;
  std::string_view type;
  while (attributes_it.next(attribute)) {
    // No early exit: a later match overwrites an earlier one, and a malformed attribute after the
    // type still fails the read.
    if (is_thing_type_attribute(attribute.name)) type = attribute.value;
  }
  if (attributes_it.has_error()) {
    return unexpected(WorldXmlError{WorldXmlError::Kind::Attribute, attributes_it.error_message()});
  }
  if (xml::is_valid_utf8(type)) return type;
  scratch = xml::lossy_utf8(type);
  return std::string_view(scratch);
}

void ThingTypeCounter::add(std::string_view type) {
  if (type.empty()) type = "Unknown";
  if (auto found = counts_.find(type); found != counts_.end()) {
    // Stops at the maximum, since signed overflow is undefined.
    if (found->second < std::numeric_limits<std::int32_t>::max()) ++found->second;
    return;
  }
  keys_.emplace_back(type);
  // The key views the stored copy, not the caller's `type`, which may die first; appending to a
  // deque leaves earlier strings in place.
  counts_.emplace(keys_.back(), 1);
}

std::vector<ThingTypeCount> ThingTypeCounter::take_sorted() {
  std::vector<ThingTypeCount> sorted;
  sorted.reserve(counts_.size());
  for (const auto& [type, count] : counts_) sorted.push_back(ThingTypeCount{std::string(type), count});
  // Types are distinct, so this order is total and the result does not depend
  // on the map's iteration order.
  std::sort(sorted.begin(), sorted.end(), [](const ThingTypeCount& a, const ThingTypeCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.type < b.type;
  });
  // The map goes first, as its keys view the strings in keys_.
  counts_.clear();
  keys_.clear();
  return sorted;
}

}  // namespace stationeers::detail
