/*
 * Turns mineables XML, and optionally a world's XML, into vein definitions and placement rules.
 * Each text makes one pass through SectionReader, whose callbacks sort elements by whether a rule
 * is open at that point. Definitions and rules of the first text are then made unique, and the
 * world's rules are laid over them by id. The definitions have to stay sorted by vein name, since
 * the lookup is a binary search and candidates are handed out as indices into that list.
 */
#include "stationeers/ores/vein_rules.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "detail/file_descriptor.hpp"  // read_limits
#include "stationeers/file_io.hpp"
#include "stationeers/install/world_paths.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {

namespace {

// Folds ASCII capitals in `text` alone, so `lower` has to be passed in lower case already.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A condition element inside an open rule. Its attribute list is never an
// error here: an attribute behind a fault counts as missing.
std::optional<PlacementCondition> read_condition(const xml::Event& event) {
  PlacementCondition condition;
  if (event.name == "Depth") {
    const std::optional<std::string> op = find_attribute(event.attributes, "Operator");
    if (op == "Greater") {
      condition.kind = PlacementCondition::Kind::DepthGreater;
    } else if (op == "Less") {
      condition.kind = PlacementCondition::Kind::DepthLess;
    } else {
      // A missing Operator and any text other than the exact "Greater" or "Less" end up here,
      // "less" included.
      condition.kind = PlacementCondition::Kind::DepthEqual;
    }
    const std::optional<std::string> depth = find_attribute(event.attributes, "Depth");
    condition.value = depth ? xml::parse_f32(*depth).value_or(0.0f) : 0.0f;
  } else if (event.name == "Surface") {
    condition.kind = PlacementCondition::Kind::Surface;
    const std::string value =
        find_attribute(event.attributes, "Value").value_or(std::string(default_surface_value()));
    // Anything but "true" in some mix of case gives false, so "TRUE" sets the flag and "1" does
    // not.
    condition.flag = equals_ascii_case_insensitive(value, "true");
  } else if (event.name == "Region" || event.name == "Difficulty") {
    condition.kind =
        event.name == "Region" ? PlacementCondition::Kind::Region : PlacementCondition::Kind::Difficulty;
    condition.id = find_attribute(event.attributes, "Id").value_or(std::string());
  } else {
    return std::nullopt;
  }
  return condition;
}

// One pass over a file in the shared grammar, keeping at most one open rule.
class SectionReader {
 public:
  explicit SectionReader(std::string_view bytes) : tokenizer_(bytes) {}

  // Moves the collected sections out, so a reader is good for one call.
  Result<MinablesSections, VeinRulesError> read() {
    switch (xml::run_reading_pass(tokenizer_, *this)) {
      case xml::PassEnd::EndOfInput:
        // A rule still open is dropped.
        return std::move(sections_);
      case xml::PassEnd::Stopped:
        return fail(VeinRulesError::Kind::Attribute, std::move(attribute_error_));
      case xml::PassEnd::XmlError:
        return fail(VeinRulesError::Kind::Xml, tokenizer_.error_message());
    }
    return std::move(sections_);
  }

  // Returning false from a callback ends the pass as Stopped, with attribute_error_ set
  // beforehand. An OreVein start tag inside an open rule is passed over: a rule takes its vein
  // names from empty elements, through on_empty.
  bool on_start(const xml::Event& event) {
    if (event.name == "Minables") return open_rule(event);
    if (event.name == "OreVein" && !rule_) return define_vein(event);
    return true;
  }

  // Conditions count only as empty elements inside an open rule. An empty Minables element neither
  // opens nor closes a rule, because read_condition gives nothing for it.
  bool on_empty(const xml::Event& event) {
    if (event.name == "OreVein") return rule_ ? name_vein(event) : define_vein(event);
    if (rule_) {
      if (auto condition = read_condition(event)) rule_->conditions.push_back(std::move(*condition));
    }
    return true;
  }

  void on_end(std::string_view name) {
    // The end tag carries no Id, so it closes whatever rule is open. After a nested Minables with
    // its own Id has closed, the outer end tag finds no rule and adds nothing.
    if (name == "Minables" && rule_) {
      sections_.rules.push_back(std::move(*rule_));
      rule_.reset();
    }
  }

  void on_text(std::string_view) {}

 private:
  static Unexpected<VeinRulesError> fail(VeinRulesError::Kind kind, std::string message) {
    return unexpected(VeinRulesError{kind, {}, std::move(message)});
  }

  // A Minables start tag: a non-empty Id replaces any open rule with a new
  // one; an empty or missing Id leaves things as they are.
  bool open_rule(const xml::Event& event) {
    std::string id;
    float density = 1.0f;
    xml::AttributeIterator iterator(event.attributes);
    xml::Attribute attribute;
    // Runs through the whole list instead of stopping at the Id, so that a fault after it is still
    // noticed below.
    while (iterator.next(attribute)) {
      if (attribute.name == "Id") {
        id = xml::lossy_utf8(attribute.value);
      } else if (attribute.name == "OreDensity") {
        density = xml::parse_f32(attribute.value).value_or(1.0f);
      }
    }
    // Checked before rule_ is touched; a fault fails the whole read even when the Id was already
    // found.
    if (iterator.has_error()) {
      attribute_error_ = iterator.error_message();
      return false;
    }
    if (!id.empty()) {
      rule_.emplace();
      rule_->id = std::move(id);
      rule_->ore_density = density;
    }
    return true;
  }

  // An OreVein outside a rule: a vein type definition.
  bool define_vein(const xml::Event& event) {
    auto def = parse_ore_vein_attributes(event.attributes);
    if (!def) {
      attribute_error_ = to_string(def.error());
      return false;
    }
    // Success can still carry no definition; such an element is skipped without an error.
    if (*def) sections_.definitions.push_back(std::move(**def));
    return true;
  }

  // An OreVein inside a rule: a reference to a vein type by its Id.
  bool name_vein(const xml::Event& event) {
    xml::AttributeIterator iterator(event.attributes);
    xml::Attribute attribute;
    while (iterator.next(attribute)) {
      if (attribute.name == "Id") rule_->vein_names.push_back(xml::lossy_utf8(attribute.value));
    }
    if (iterator.has_error()) {
      attribute_error_ = iterator.error_message();
      return false;
    }
    return true;
  }

  xml::Tokenizer tokenizer_;
  MinablesSections sections_;
  // Holds a value from a Minables start tag with an Id until the next Minables end tag; on_start
  // and on_empty choose between defining and naming a vein by it.
  std::optional<PlacementRule> rule_;
  std::string attribute_error_;
};

// One rule per id in first-occurrence order, each with the content of the
// id's last occurrence.
std::vector<PlacementRule> unique_by_id(std::vector<PlacementRule> rules) {
  std::vector<PlacementRule> unique;
  std::map<std::string, std::size_t, std::less<>> position;
  for (PlacementRule& rule : rules) {
    // The size is taken before the push, so it is the slot the new rule will fill. Ids A, B, A
    // give A slot 0 and B slot 1, and the second A then overwrites slot 0: the result is A (second
    // content), B.
    auto [it, inserted] = position.try_emplace(rule.id, unique.size());
    if (inserted) {
      unique.push_back(std::move(rule));
    } else {
      unique[it->second] = std::move(rule);
    }
  }
  return unique;
}

// One definition per vein name, the later replacing the earlier, sorted by name.
std::vector<MineableDef> unique_definitions(std::vector<MineableDef> definitions) {
  // Stability keeps equal names in file order, which is what lets the loop below treat the last of
  // a run as the latest.
  std::stable_sort(definitions.begin(), definitions.end(),
                   [](const MineableDef& a, const MineableDef& b) { return a.vein_name < b.vein_name; });
  std::vector<MineableDef> unique;
  unique.reserve(definitions.size());
  for (MineableDef& def : definitions) {
    if (!unique.empty() && unique.back().vein_name == def.vein_name) {
      unique.back() = std::move(def);
    } else {
      unique.push_back(std::move(def));
    }
  }
  return unique;
}

// Lays a world rule over the base rule of the same id. Density is always the world's, so a base
// density of 2 becomes 1 when the world rule omits OreDensity. Vein names are replaced if the
// world lists some, otherwise inherited. Conditions add up, base first, so a world rule cannot
// lift a base condition.
PlacementRule merge_rule(const PlacementRule& base, PlacementRule world) {
  PlacementRule merged;
  merged.id = std::move(world.id);
  merged.ore_density = world.ore_density;
  merged.vein_names = world.vein_names.empty() ? base.vein_names : std::move(world.vein_names);
  merged.conditions = base.conditions;
  merged.conditions.insert(merged.conditions.end(), std::make_move_iterator(world.conditions.begin()),
                           std::make_move_iterator(world.conditions.end()));
  return merged;
}

}  // namespace

// Relies on `definitions` being sorted by vein name, as unique_definitions leaves them.
std::optional<std::uint32_t> VeinRules::find_definition(std::string_view vein_name) const {
  auto it = std::lower_bound(definitions.begin(), definitions.end(), vein_name,
                             [](const MineableDef& def, std::string_view name) { return def.vein_name < name; });
  if (it == definitions.end() || it->vein_name != vein_name) return std::nullopt;
  return static_cast<std::uint32_t>(it - definitions.begin());
}

std::string to_string(const VeinRulesError& error) {
  switch (error.kind) {
    case VeinRulesError::Kind::Read:
      return "could not read " + display_path(error.path) + ": " + error.message;
    case VeinRulesError::Kind::Xml:
      return "malformed XML: " + error.message;
    case VeinRulesError::Kind::Attribute:
      return "malformed XML attribute: " + error.message;
  }
  return {};
}

// Stops at the first match, so a fault behind it goes unseen, while a fault before it makes the
// attribute look missing.
std::optional<std::string> find_attribute(std::string_view attributes, std::string_view name) {
  xml::AttributeIterator iterator(attributes);
  xml::Attribute attribute;
  while (iterator.next(attribute)) {
    if (attribute.name == name) return xml::lossy_utf8(attribute.value);
  }
  return std::nullopt;
}

Result<MinablesSections, VeinRulesError> read_minables_sections(std::string_view bytes) {
  return SectionReader(bytes).read();
}

// With a world text, its rules alone decide which rules exist and in what order. Base rules A, B
// and world rules B, C, B give merged B, plain C, merged B: A is dropped and the repeat stays.
// Vein definitions in the world text are parsed, so a fault there fails the call, but they are not
// used.
Result<VeinRules, VeinRulesError> build_vein_rules(std::string_view mineables_xml,
                                                   std::optional<std::string_view> world_xml) {
  auto base = read_minables_sections(mineables_xml);
  if (!base) return unexpected(std::move(base).error());

  VeinRules result;
  result.definitions = unique_definitions(std::move(base->definitions));
  std::vector<PlacementRule> base_rules = unique_by_id(std::move(base->rules));
  if (!world_xml) {
    result.rules = std::move(base_rules);
    return result;
  }

  auto world = read_minables_sections(*world_xml);
  if (!world) return unexpected(std::move(world).error());
  // Keys and pointers refer into base_rules, which must not change while the map is in use. A
  // repeated world id merges with the same base rule again, so merge_rule copies from it.
  std::map<std::string_view, const PlacementRule*, std::less<>> base_by_id;
  for (const PlacementRule& rule : base_rules) base_by_id.emplace(rule.id, &rule);
  result.rules.reserve(world->rules.size());
  for (PlacementRule& rule : world->rules) {
    auto it = base_by_id.find(rule.id);
    if (it == base_by_id.end()) {
      result.rules.push_back(std::move(rule));
    } else {
      result.rules.push_back(merge_rule(*it->second, std::move(rule)));
    }
  }
  return result;
}

Result<VeinRules, VeinRulesError> load_vein_rules(const std::filesystem::path& streaming_assets,
                                                  std::optional<std::string_view> world_name) {
  const std::filesystem::path mineables = mineables_xml_path(streaming_assets);
  auto mineables_bytes = read_whole_file(mineables, detail::read_limits::kMineablesXml);
  if (!mineables_bytes) {
    return unexpected(VeinRulesError{VeinRulesError::Kind::Read, mineables, to_string(mineables_bytes.error())});
  }

  std::optional<std::string> world_bytes;
  if (const auto definition = world_name ? world_definition_path(streaming_assets, *world_name) : std::nullopt) {
    // A world definition that is not found or cannot be read falls back to the base rules without
    // an error; one that is read but malformed fails in build_vein_rules.
    if (auto bytes = read_whole_file(*definition, detail::read_limits::kInstallWorldXml)) world_bytes = std::move(*bytes);
  }
  return build_vein_rules(*mineables_bytes,
                          world_bytes ? std::optional<std::string_view>(*world_bytes) : std::nullopt);
}

// Names without a definition are left out and repeated names keep their repeats, so positions need
// not line up with vein_names. With definitions Gold, Iron, the names Iron, Foo, Iron give 1, 1.
std::vector<std::uint32_t> rule_candidate_indices(const VeinRules& rules, const PlacementRule& rule) {
  std::vector<std::uint32_t> indices;
  indices.reserve(rule.vein_names.size());
  for (const std::string& name : rule.vein_names) {
    if (auto index = rules.find_definition(name)) indices.push_back(*index);
  }
  return indices;
}

std::vector<MineableDef> rule_candidates(const VeinRules& rules, const PlacementRule& rule) {
  std::vector<MineableDef> candidates;
  for (std::uint32_t index : rule_candidate_indices(rules, rule)) candidates.push_back(rules.definitions[index]);
  return candidates;
}

}  // namespace stationeers
