#include "stationeers/world/world_summary.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "world/thing_reader.hpp"
#include "world/world_xml_pass.hpp"
#include "world/world_xml_stream.hpp"
#include "xml/decoded_text.hpp"

namespace stationeers {

namespace {

constexpr std::string_view kWorldSeed = "WorldSeed";
constexpr std::string_view kStructurePrefix = "Structure";

using detail::ThingField;

// The elements outside things whose Id attribute is a world setting.
enum class Setting : std::uint8_t { None, Difficulty, World, StartCondition, StartLocation };

using Position = detail::ThingAxes;

struct Positioned {
  std::string reference_id;
  Position position;
};

// Names are told apart by length first, so most comparisons end at one integer.
Setting classify_setting(std::string_view name) {
  switch (name.size()) {
    case 12:
      if (name == "WorldSetting") return Setting::World;
      break;
    case 13:
      if (name == "StartLocation") return Setting::StartLocation;
      break;
    case 14:
      if (name == "StartCondition") return Setting::StartCondition;
      break;
    case 17:
      if (name == "DifficultySetting") return Setting::Difficulty;
      break;
    default:
      break;
  }
  return Setting::None;
}

// An attribute value as the readers see it: raw, with invalid UTF-8 replaced.
std::string attribute_text(std::string_view raw) {
  if (xml::is_valid_utf8(raw)) return std::string(raw);
  return xml::lossy_utf8(raw);
}

// Reference ids are short decimal texts; mixing their bytes a word at a time
// costs far less than the general string hash, and the maps of the battery walk
// are probed once per positioned thing.
struct IdHash {
  std::size_t operator()(std::string_view id) const noexcept {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ id.size();
    const char* p = id.data();
    std::size_t left = id.size();
    for (; left >= 8; p += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
      hash ^= hash >> 31;
    }
    std::uint64_t word = 0;
    if (left > 0) std::memcpy(&word, p, left);
    hash = (hash ^ word) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }
};

template <class Count>
void saturating_increment(Count& count) {
  if (count < std::numeric_limits<Count>::max()) ++count;
}

// The fields of the thing being read, decoded. They are copies: a streamed
// input holds an event's bytes only until the next one.
struct ThingState {
  std::string reference_id;
  std::string prefab;
  std::string custom_name;
  std::string parent_reference_id;
  std::string parent_slot_id;
  std::string type;
  std::string state;
  double power_stored = 0.0;
  bool has_power = false;
};

class SummaryParser {
 public:
  explicit SummaryParser(std::string_view bytes) : tokenizer_(bytes) { reserve(bytes.size()); }
  SummaryParser(ByteSource& source, std::size_t window, std::uint64_t size_hint)
      : tokenizer_(source, window) {
    reserve(size_hint);
  }

  Result<WorldSummary, WorldXmlError> run() {
    if (auto read = detail::read_world_xml(tokenizer_, *this, error_); !read) return unexpected(std::move(read).error());
    finish();
    return std::move(summary_);
  }

  // The events of the pass.
  bool on_start(const xml::Event& event) {
    if (things_.claims_start(event.name)) return things_.on_start(event, *this);
    // Other start tags outside a thing leave the current outside element alone.
    if (event.name == kWorldSeed) in_world_seed_ = true;
    return true;
  }

  bool on_empty(const xml::Event& event) {
    if (things_.in_thing()) {
      things_.on_empty(event.name, *this);
      return true;
    }
    const Setting setting = classify_setting(event.name);
    if (setting == Setting::None) return true;
    return read_setting(setting, event.attributes);
  }

  void on_end(std::string_view name) {
    if (things_.in_thing()) {
      things_.on_end(name, *this);
    } else {
      in_world_seed_ = false;
    }
  }

  void on_text(std::string_view raw) {
    if (things_.on_text(raw, *this)) return;
    if (in_world_seed_) {
      summary_.world_seed = xml::parse_i32(xml::trim_unicode_white_space(xml::decode_text(raw, scratch_)));
    }
  }

  // What the thing walk hands over.
  void thing_begins(std::string_view type) {
    thing_ = ThingState{};
    thing_.type.assign(type);
  }

  void thing_error(WorldXmlError error) { error_ = std::move(error); }

  // A self-closing text child empties the field; every other empty element
  // (PowerStored and WorldPosition included) changes nothing.
  void thing_empty(ThingField field) {
    if (std::string* text = detail::common_text_field(thing_, field)) text->clear();
  }

  // The summary reads no damage; a DamageState's children are not the thing's.
  void thing_text(ThingField field, detail::ThingScope scope, std::string_view raw) {
    if (scope != detail::ThingScope::Own) return;
    if (std::string* text = detail::common_text_field(thing_, field)) {
      xml::assign_decoded(*text, raw);
    } else if (field == ThingField::State) {
      xml::assign_decoded(thing_.state, raw);
    } else if (field == ThingField::PowerStored) {
      const auto power = xml::parse_f64(xml::trim_unicode_white_space(xml::decode_text(raw, scratch_)));
      thing_.has_power = power.has_value();
      if (power) thing_.power_stored = *power;
    }
  }

  // Only a WorldPosition that ended gives the summary a position.
  void thing_ends() { record_thing(things_.position()); }

 private:
  // About one thing per kilobyte in real saves; sized from the input (or what
  // the archive lets it claim) so a small hostile file cannot ask for much.
  void reserve(std::uint64_t input_size) { positioned_.reserve(static_cast<std::size_t>(input_size / 1024 + 16)); }

  bool read_setting(Setting setting, std::string_view attributes) {
    xml::AttributeIterator attributes_it(attributes);
    xml::Attribute attribute;
    while (attributes_it.next(attribute)) {
      if (attribute.name != "Id") continue;
      std::optional<std::string>* field = nullptr;
      switch (setting) {
        case Setting::Difficulty: field = &summary_.difficulty; break;
        case Setting::World: field = &summary_.world_setting; break;
        case Setting::StartCondition: field = &summary_.start_condition; break;
        case Setting::StartLocation: field = &summary_.start_location; break;
        case Setting::None: return true;
      }
      *field = attribute_text(attribute.value);
    }
    if (attributes_it.has_error()) {
      error_ = WorldXmlError{WorldXmlError::Kind::Attribute, attributes_it.error_message()};
      return false;
    }
    return true;
  }

  void record_thing(const std::optional<Position>& position) {
    const ThingState& thing = thing_;
    if (position && !thing.reference_id.empty()) positioned_.push_back(Positioned{thing.reference_id, *position});
    types_.add(thing.type);
    if (thing.type == detail::kChipType) {
      saturating_increment(summary_.chip_count);
    } else if (thing.type == detail::kHumanType && position) {
      summary_.humans.push_back(HumanInfo{std::string(thing.reference_id), std::string(thing.custom_name),
                                          std::string(thing.prefab), (*position)[0], (*position)[1],
                                          (*position)[2], std::string(thing.state)});
    }
    if (thing.has_power) {
      BatteryInfo battery;
      battery.reference_id = thing.reference_id;
      battery.prefab = thing.prefab;
      battery.custom_name = thing.custom_name;
      battery.parent_reference_id = thing.parent_reference_id;
      battery.parent_slot_id = thing.parent_slot_id;
      battery.power_stored = thing.power_stored;
      if (position) {
        battery.x = (*position)[0];
        battery.y = (*position)[1];
        battery.z = (*position)[2];
      }
      summary_.batteries.push_back(std::move(battery));
    }
    if (position && thing.prefab.starts_with(kStructurePrefix)) {
      summary_.structures.push_back(StructureInfo{std::string(thing.reference_id), std::string(thing.prefab),
                                                  (*position)[0], (*position)[1], (*position)[2]});
    }
  }

  void finish() {
    inherit_battery_positions();
    summary_.thing_type_counts = types_.take_sorted();
  }

  using ParentMap = std::unordered_map<std::string_view, std::string_view, IdHash>;
  static constexpr int kMaxAncestors = 8;

  // Visits the parent, then further ancestors as long as each one is itself a
  // battery of the list, at most kMaxAncestors in all (which also ends a cycle
  // of batteries that hold each other); stops when `visit` returns true.
  template <class Visit>
  static void walk_ancestors(std::string_view parent, const ParentMap& parents, Visit&& visit) {
    std::string_view current = parent;
    int steps = 0;
    while (!current.empty()) {
      if (visit(current)) return;
      ++steps;
      auto found = parents.find(current);
      if (found == parents.end() || steps >= kMaxAncestors) return;
      current = found->second;
    }
  }

  // A battery inside a container (a cell in a device, a device in a rack) has
  // no position of its own; it takes the nearest one up its container chain.
  void inherit_battery_positions() {
    std::vector<BatteryInfo>& batteries = summary_.batteries;
    const bool any_without = std::any_of(batteries.begin(), batteries.end(),
                                         [](const BatteryInfo& battery) { return !battery.x.has_value(); });
    if (!any_without) return;

    // Views into the batteries' own strings: the list no longer grows. A later
    // battery with the same reference id replaces the earlier one.
    ParentMap parents;
    parents.reserve(batteries.size());
    for (const BatteryInfo& battery : batteries) {
      parents.insert_or_assign(std::string_view(battery.reference_id), std::string_view(battery.parent_reference_id));
    }

    // Only the ids a walk can reach need a position, and they are few beside
    // all positioned things; a later thing with the same id replaces the earlier.
    std::unordered_map<std::string_view, std::optional<Position>, IdHash> reachable;
    for (const BatteryInfo& battery : batteries) {
      if (battery.x.has_value()) continue;
      walk_ancestors(battery.parent_reference_id, parents, [&](std::string_view id) {
        reachable.try_emplace(id);
        return false;
      });
    }
    for (const Positioned& thing : positioned_) {
      if (auto found = reachable.find(thing.reference_id); found != reachable.end()) found->second = thing.position;
    }

    for (BatteryInfo& battery : batteries) {
      if (battery.x.has_value()) continue;
      walk_ancestors(battery.parent_reference_id, parents, [&](std::string_view id) {
        const std::optional<Position>& position = reachable.find(id)->second;
        if (!position) return false;
        battery.x = (*position)[0];
        battery.y = (*position)[1];
        battery.z = (*position)[2];
        return true;
      });
    }
  }

  xml::Tokenizer tokenizer_;
  WorldSummary summary_;
  WorldXmlError error_{WorldXmlError::Kind::Xml, {}};

  detail::ThingWalk things_;
  bool in_world_seed_ = false;
  ThingState thing_;

  // Every positioned thing with a reference id, in end order.
  std::vector<Positioned> positioned_;
  detail::ThingTypeCounter types_;
  std::string scratch_;
};

}  // namespace

bool is_frame(const StructureInfo& structure) {
  return structure.prefab.find("Frame") != std::string::npos;
}

Result<WorldSummary, WorldXmlError> parse_world_summary(std::string_view bytes) {
  return SummaryParser(bytes).run();
}

Result<WorldSummary, LoadWorldError> load_world_summary(const std::filesystem::path& save_path) {
  auto archive = SaveArchive::open(save_path);
  if (!archive) return unexpected(load_world_error(std::move(archive).error()));
  return load_world_summary(*archive);
}

Result<WorldSummary, WorldXmlError> parse_world_summary(ByteSource& source, std::size_t window,
                                                        std::uint64_t size_hint) {
  return SummaryParser(source, window, size_hint).run();
}

Result<WorldSummary, LoadWorldError> load_world_summary(SaveArchive& archive) {
  return detail::stream_world_xml<WorldSummary>(archive, [](ByteSource& source, std::uint64_t size_hint) {
    return parse_world_summary(source, detail::kWorldXmlWindow, size_hint);
  });
}

}  // namespace stationeers
