#include "stationeers/world/world_detail.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "world/axis.hpp"
#include "world/thing_reader.hpp"
#include "world/world_xml_pass.hpp"
#include "world/world_xml_stream.hpp"
#include "xml/decoded_text.hpp"

namespace stationeers {

namespace {

using detail::ThingField;

constexpr std::string_view kAtmosphereSaveData = "AtmosphereSaveData";
constexpr std::string_view kPosition = "Position";
constexpr std::string_view kGlobalGasMix = "GlobalGasMix";
constexpr std::string_view kRoom = "Room";
constexpr std::string_view kGrid = "Grid";
constexpr std::string_view kRoomId = "RoomId";

// Real saves hold a thing per kilobyte or two; the list is sized from the
// input so that a small hostile file cannot ask for much.
constexpr std::size_t kBytesPerThing = 1024;

// AllThings stands for both names of the things' section: saves from before
// the game renamed it keep their things under Things.
enum class Section : std::uint8_t { None, AllThings, Atmospheres, PlanetaryAtmosphere, Rooms };

// Names are told apart by length first, so most comparisons end at one integer.
Section classify_section(std::string_view name) {
  switch (name.size()) {
    case 5:
      if (name == "Rooms") return Section::Rooms;
      break;
    case 6:
      if (name == "Things") return Section::AllThings;
      break;
    case 9:
      if (name == "AllThings") return Section::AllThings;
      break;
    case 11:
      if (name == "Atmospheres") return Section::Atmospheres;
      break;
    case 19:
      if (name == "PlanetaryAtmosphere") return Section::PlanetaryAtmosphere;
      break;
    default:
      break;
  }
  return Section::None;
}

// The children of an atmosphere; every other name whose content is a non-zero
// number is a gas.
enum class AtmosphereField : std::uint8_t {
  Gas,
  Volume,
  Energy,
  ReferenceId,
  ThingReferenceId,
  NetworkReferenceId,
  Ignored,
};

AtmosphereField classify_atmosphere_field(std::string_view name) {
  switch (name.size()) {
    case 6:
      if (name == "Volume") return AtmosphereField::Volume;
      if (name == "Energy") return AtmosphereField::Energy;
      break;
    case 8:
      if (name == "AutoVent") return AtmosphereField::Ignored;
      break;
    case 11:
      if (name == "ReferenceId") return AtmosphereField::ReferenceId;
      break;
    case 12:
      if (name == "PressureLock") return AtmosphereField::Ignored;
      break;
    case 13:
      if (name == "CleanBurnRate") return AtmosphereField::Ignored;
      break;
    case 14:
      if (name == "AtmosphereType") return AtmosphereField::Ignored;
      break;
    case 16:
      if (name == "ThingReferenceId") return AtmosphereField::ThingReferenceId;
      break;
    case 18:
      if (name == "NetworkReferenceId") return AtmosphereField::NetworkReferenceId;
      break;
    case 21:
      if (name == "MothershipReferenceId") return AtmosphereField::Ignored;
      break;
    default:
      break;
  }
  return AtmosphereField::Gas;
}

// A fresh thing's fields. The texts keep their buffers from the thing before
// (unless a sink took them), so that a read whose things are handed on does
// not allocate for each thing.
void clear_thing(ThingDetail& thing) {
  for (std::string* text : {&thing.reference_id, &thing.prefab, &thing.custom_name, &thing.xsi_type, &thing.quantity,
                            &thing.parent_reference_id, &thing.parent_slot_id, &thing.pipe_network_id}) {
    text->clear();
  }
  thing.position.reset();
  thing.power_stored.reset();
  thing.health_current.reset();
}

std::int32_t line_count(std::string_view source) {
  if (source.empty()) return 0;
  const auto feeds = std::count(source.begin(), source.end(), '\n');
  // An entry is at most 4 GiB, so this cannot reach the limit; stop there anyway.
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  return feeds >= kMax ? kMax : static_cast<std::int32_t>(feeds + 1);
}

// Texts as numbers, decoded through `scratch`.
std::optional<double> number(std::string_view raw, std::string& scratch) {
  return xml::parse_f64(xml::trim_unicode_white_space(xml::decode_text(raw, scratch)));
}
double number_or_zero(std::string_view raw, std::string& scratch) { return number(raw, scratch).value_or(0.0); }
std::int32_t integer_or_zero(std::string_view raw, std::string& scratch) {
  return xml::parse_i32(xml::trim_unicode_white_space(xml::decode_text(raw, scratch))).value_or(0);
}

// The things' section: every thing, and the records of humans and chips, read
// through the thing walk, whose sink this is.
class ThingSection {
 public:
  // Without a sink, the things are kept for the detail; `input_size` (the
  // input's, or what the archive lets it claim) sizes their list.
  ThingSection(ThingDetailSink* sink, std::uint64_t input_size) : sink_(sink) {
    if (sink_ == nullptr) things_.reserve(static_cast<std::size_t>(input_size / kBytesPerThing + 16));
  }

  // False, with the failure in `error`, when a thing's type attribute is malformed.
  bool on_start(const xml::Event& event, WorldXmlError& error) {
    if (!walk_.claims_start(event.name) || walk_.on_start(event, *this)) return true;
    error = std::move(error_);
    return false;
  }
  void on_empty(std::string_view name) {
    if (walk_.in_thing()) walk_.on_empty(name, *this);
  }
  void on_end(std::string_view name) {
    if (walk_.in_thing()) walk_.on_end(name, *this);
  }
  void on_text(std::string_view raw) { walk_.on_text(raw, *this); }

  // A thing still open at the end is dropped.
  void finish(WorldDetail& detail) {
    detail.humans = std::move(humans_);
    detail.chips = std::move(chips_);
    detail.things = std::move(things_);
    detail.thing_type_counts = types_.take_sorted();
  }

  // What the thing walk hands over.
  void thing_begins(std::string_view type) {
    clear_thing(thing_);
    human_ = HumanDetail{};
    source_code_.clear();
    thing_.xsi_type.assign(type);
    // The type is known before any child, so only humans and chips keep what
    // only their own records show.
    is_chip_ = thing_.xsi_type == detail::kChipType;
    is_human_ = !is_chip_ && thing_.xsi_type == detail::kHumanType;
  }

  void thing_error(WorldXmlError error) { error_ = std::move(error); }

  // A self-closing text child empties its field; OwnerSteamId, State, the
  // numbers and WorldPosition are left as they were.
  void thing_empty(ThingField field) {
    if (std::string* text = detail::common_text_field(thing_, field)) {
      text->clear();
      return;
    }
    switch (field) {
      case ThingField::Quantity: thing_.quantity.clear(); break;
      case ThingField::PipeNetworkId: thing_.pipe_network_id.clear(); break;
      case ThingField::SourceCode: source_code_.clear(); break;
      default: break;
    }
  }

  void thing_text(ThingField field, detail::ThingScope scope, std::string_view raw) {
    if (scope == detail::ThingScope::Damage) {
      if (is_human_) damage_text(field, raw);
      return;
    }
    if (std::string* text = detail::common_text_field(thing_, field)) {
      xml::assign_decoded(*text, raw);
      return;
    }
    switch (field) {
      case ThingField::Quantity: xml::assign_decoded(thing_.quantity, raw); break;
      case ThingField::PipeNetworkId: xml::assign_decoded(thing_.pipe_network_id, raw); break;
      case ThingField::PowerStored: thing_.power_stored = number(raw, scratch_); break;
      case ThingField::HealthCurrent: thing_.health_current = number(raw, scratch_); break;
      case ThingField::SourceCode:
        if (is_chip_) xml::assign_decoded(source_code_, raw);
        break;
      default:
        if (is_human_) human_text(field, raw);
        break;
    }
  }

  // A thing that ends inside its WorldPosition keeps the axes read so far.
  void thing_ends() {
    thing_.position = walk_.position();
    if (auto open = walk_.position_open()) thing_.position = *open;
    record_thing();
  }

 private:
  void human_text(ThingField field, std::string_view raw) {
    switch (field) {
      case ThingField::OwnerSteamId: xml::assign_decoded(human_.owner_steam_id, raw); break;
      case ThingField::State: xml::assign_decoded(human_.state, raw); break;
      case ThingField::Mood: human_.mood = number_or_zero(raw, scratch_); break;
      case ThingField::Hygiene: human_.hygiene = number_or_zero(raw, scratch_); break;
      case ThingField::FoodQuality: human_.food_quality = number_or_zero(raw, scratch_); break;
      case ThingField::Nutrition: human_.nutrition = number_or_zero(raw, scratch_); break;
      case ThingField::Hydration: human_.hydration = number_or_zero(raw, scratch_); break;
      case ThingField::Oxygenation: human_.oxygenation = number_or_zero(raw, scratch_); break;
      case ThingField::DaysLived: human_.days_lived = integer_or_zero(raw, scratch_); break;
      case ThingField::Currency: human_.currency = integer_or_zero(raw, scratch_); break;
      default: break;
    }
  }

  void damage_text(ThingField field, std::string_view raw) {
    DamageDetail& damage = human_.damage;
    switch (field) {
      case ThingField::Brute: damage.brute = number_or_zero(raw, scratch_); break;
      case ThingField::Burn: damage.burn = number_or_zero(raw, scratch_); break;
      case ThingField::Oxygen: damage.oxygen = number_or_zero(raw, scratch_); break;
      case ThingField::Hydration: damage.hydration = number_or_zero(raw, scratch_); break;
      case ThingField::Starvation: damage.starvation = number_or_zero(raw, scratch_); break;
      case ThingField::Toxic: damage.toxic = number_or_zero(raw, scratch_); break;
      case ThingField::Radiation: damage.radiation = number_or_zero(raw, scratch_); break;
      case ThingField::Stun: damage.stun = number_or_zero(raw, scratch_); break;
      case ThingField::Decay: damage.decay = number_or_zero(raw, scratch_); break;
      default: break;  // every other name, Mood included, means nothing here
    }
  }

  void record_thing() {
    types_.add(thing_.xsi_type);
    if (is_chip_) {
      const std::int32_t lines = line_count(source_code_);
      chips_.push_back(ChipDetail{thing_.reference_id, thing_.prefab, thing_.custom_name, std::move(source_code_), lines});
    } else if (is_human_) {
      human_.reference_id = thing_.reference_id;
      human_.prefab = thing_.prefab;
      human_.custom_name = thing_.custom_name;
      human_.health_current = thing_.health_current.value_or(0.0);
      humans_.push_back(std::move(human_));
    }
    if (sink_ != nullptr) {
      sink_->add(thing_);
    } else {
      things_.push_back(std::move(thing_));
    }
  }

  detail::ThingWalk walk_;
  ThingDetailSink* sink_ = nullptr;
  WorldXmlError error_{WorldXmlError::Kind::Xml, {}};
  bool is_chip_ = false;
  bool is_human_ = false;
  ThingDetail thing_;
  HumanDetail human_;        // filled for humans only
  std::string source_code_;  // kept for chips only
  std::vector<HumanDetail> humans_;
  std::vector<ChipDetail> chips_;
  std::vector<ThingDetail> things_;  // every thing, when there is no sink
  detail::ThingTypeCounter types_;
  std::string scratch_;
};

// The saved atmospheres. An atmosphere's fields are its own children, and the
// axes inside its Position: the level an edit of the atmosphere rewrites.
// Direction's x, y and z, or anything else nested in a child, are not gases.
// `current` is the open element's name, which the pass keeps for this section
// and the rooms alike.
class AtmosphereSection {
 public:
  void on_start(std::string_view name, std::string& current) {
    if (name == kAtmosphereSaveData) {
      atmosphere_ = AtmosphereDetail{};
      in_atmosphere_ = true;
      depth_ = 0;
      position_.close();
      current = {};
      return;
    }
    if (!in_atmosphere_) return;
    ++depth_;
    if (position_.is_open()) {
      position_.on_start(name);
      return;
    }
    if (depth_ == 1) {
      if (name == kPosition) {
        position_.open();
        current = {};
      } else {
        current = name;
        child_gases_ = atmosphere_.gases.size();
      }
      return;
    }
    drop_child_gases(current);
    current = {};
  }

  void on_empty(const std::string& current) {
    if (in_atmosphere_ && depth_ == 1) drop_child_gases(current);
  }

  void on_end(std::string_view name, std::string& current) {
    if (in_atmosphere_ && name == kAtmosphereSaveData) {
      // One that ends inside its Position keeps the axes read so far.
      if (position_.is_open()) atmosphere_.position = position_.axes();
      atmospheres_.push_back(std::move(atmosphere_));
      in_atmosphere_ = false;
      position_.close();
    } else if (position_.is_open() && position_.on_end()) {
      atmosphere_.position = position_.axes();
    }
    if (depth_ > 0) --depth_;
    current = {};
  }

  void on_text(std::string_view raw, const std::string& current) {
    if (position_.on_text(raw, scratch_)) return;
    if (in_atmosphere_ && !current.empty()) field_text(current, raw);
  }

  // An atmosphere still open at the end is dropped.
  std::vector<AtmosphereDetail> take() { return std::move(atmospheres_); }

 private:
  // A gas is a child whose content is its number alone: once the child shows
  // an element of its own, the amounts its text gave are taken back.
  void drop_child_gases(const std::string& current) {
    if (current.empty()) return;
    atmosphere_.gases.resize(std::min(child_gases_, atmosphere_.gases.size()));
  }

  void field_text(const std::string& name, std::string_view raw) {
    switch (classify_atmosphere_field(name)) {
      case AtmosphereField::Volume: atmosphere_.volume = number_or_zero(raw, scratch_); break;
      case AtmosphereField::Energy: atmosphere_.energy = number_or_zero(raw, scratch_); break;
      case AtmosphereField::ReferenceId: xml::assign_decoded(atmosphere_.reference_id, raw); break;
      case AtmosphereField::ThingReferenceId: xml::assign_decoded(atmosphere_.thing_reference_id, raw); break;
      case AtmosphereField::NetworkReferenceId: xml::assign_decoded(atmosphere_.network_reference_id, raw); break;
      case AtmosphereField::Ignored: break;
      case AtmosphereField::Gas: {
        // NaN is not equal to zero, so it counts as a gas; 0.0 and -0.0 do not.
        const std::optional<double> amount = number(raw, scratch_);
        if (amount && *amount != 0.0) atmosphere_.gases.push_back(GasAmount{xml::lossy_utf8(name), *amount});
        break;
      }
    }
  }

  bool in_atmosphere_ = false;
  // The walk inside the atmosphere's Position, open while it is.
  detail::AxisWalk<double> position_;
  // Elements open inside the atmosphere: 1 while an own child is open.
  std::uint32_t depth_ = 0;
  // The number of gases before the open own child gave any.
  std::size_t child_gases_ = 0;
  AtmosphereDetail atmosphere_;
  std::vector<AtmosphereDetail> atmospheres_;
  std::string scratch_;
};

// The planet's atmosphere: the gases of its GlobalGasMix, which are attributes.
class PlanetSection {
 public:
  // False, with the failure in `error`, when a gas's attributes are malformed.
  bool on_start(const xml::Event& event, WorldXmlError& error) {
    if (event.name == kGlobalGasMix) {
      in_gas_mix_ = true;
      depth_ = 0;
      return true;
    }
    if (!in_gas_mix_) return true;
    // Only the mix's own children are gases; what they hold is not.
    return ++depth_ != 1 || read_gas(event, error);
  }

  bool on_empty(const xml::Event& event, WorldXmlError& error) {
    return !in_gas_mix_ || depth_ != 0 || read_gas(event, error);
  }

  void on_end(std::string_view name) {
    if (name == kGlobalGasMix) {
      in_gas_mix_ = false;
    } else if (in_gas_mix_ && depth_ > 0) {
      --depth_;
    }
  }

  // Present when a gas was read.
  std::optional<PlanetaryDetail> take() {
    if (gases_.empty()) return std::nullopt;
    return PlanetaryDetail{std::move(gases_)};
  }

 private:
  bool read_gas(const xml::Event& event, WorldXmlError& error) {
    auto read = read_gas_attribute(gases_, event.name, event.attributes);
    if (read) return true;
    error = std::move(read).error();
    return false;
  }

  bool in_gas_mix_ = false;
  std::uint32_t depth_ = 0;  // elements open inside the mix
  std::vector<GasAmount> gases_;
};

// The rooms and their cells. A room's cells are kept until the room ends: the
// oldest saves write its Grids before its RoomId, so only then is it known
// whose cells they are. `current` is the pass's open element, as for the
// atmospheres.
class RoomSection {
 public:
  void on_start(std::string_view name, std::string& current) {
    if (name == kRoom) {
      room_id_.clear();
      open_cells_.clear();
      in_room_ = true;
      grid_.close();
      return;
    }
    if (!in_room_) return;
    if (grid_.is_open()) {
      grid_.on_start(name);
    } else if (name == kGrid) {
      grid_.open();
    } else {
      current = name;
    }
  }

  void on_end(std::string_view name, std::string& current) {
    if (grid_.is_open()) {
      if (grid_.on_end()) open_cells_.push_back(grid_.axes());
    } else if (in_room_ && name == kRoom) {
      // A room without an id counts its cells for no room; rooms of one id
      // share one count and one list of cells.
      if (!room_id_.empty() && !open_cells_.empty()) {
        RoomDetail& room = rooms_[room_id_];
        const std::size_t room_space = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        const std::size_t total = std::min(room.cells.size() + open_cells_.size(), room_space);
        room.cells.insert(room.cells.end(), open_cells_.begin(),
                          open_cells_.begin() + static_cast<std::ptrdiff_t>(total - room.cells.size()));
        room.cell_count = static_cast<std::int32_t>(room.cells.size());
      }
      open_cells_.clear();
      in_room_ = false;
    } else {
      current = {};
    }
  }

  void on_text(std::string_view raw, const std::string& current) {
    if (grid_.is_open()) {
      grid_.on_text(raw, scratch_);
    } else if (in_room_ && current == kRoomId) {
      xml::assign_decoded(room_id_, raw);
    }
  }

  // The rooms with counted cells, by numeric_id_less; a room still open at
  // the end is dropped, as a thing is.
  std::vector<RoomDetail> take() {
    std::vector<RoomDetail> rooms;
    rooms.reserve(rooms_.size());
    for (auto& [id, room] : rooms_) {
      room.room_id = id;
      rooms.push_back(std::move(room));
    }
    // Ids are distinct, so the order is total and independent of the map's.
    std::sort(rooms.begin(), rooms.end(),
              [](const RoomDetail& a, const RoomDetail& b) { return numeric_id_less(a.room_id, b.room_id); });
    return rooms;
  }

 private:
  bool in_room_ = false;
  // The walk inside the open cell's Grid: a cell's axes are the Grid's own
  // children, whole numbers read like a position's axes.
  detail::AxisWalk<std::int32_t> grid_;
  std::vector<RoomCell> open_cells_;  // the open room's cells
  std::string room_id_;
  std::unordered_map<std::string, RoomDetail> rooms_;  // by id; the id itself set at the end
  std::string scratch_;
};

// The pass: it tells which section an event stands in and hands the event to
// that section's walk. A section's state stays as it was while another is
// read, so a section met again (or nested in another) goes on where it stopped.
class DetailParser {
 public:
  explicit DetailParser(std::string_view bytes) : tokenizer_(bytes), things_(nullptr, bytes.size()) {}
  // Without a sink, the things are kept in the detail.
  DetailParser(ByteSource& source, std::size_t window, std::uint64_t size_hint, ThingDetailSink* things)
      : tokenizer_(source, window), things_(things, size_hint) {}

  Result<WorldDetail, WorldXmlError> run() {
    if (auto read = detail::read_world_xml(tokenizer_, *this, error_); !read) return unexpected(std::move(read).error());
    WorldDetail detail;
    things_.finish(detail);
    detail.atmospheres = atmospheres_.take();
    detail.planetary = planet_.take();
    detail.rooms = rooms_.take();
    return detail;
  }

  // A section's start tag switches to it from any section and is then handled
  // like any other start tag there: inside an open record it is a child.
  bool on_start(const xml::Event& event) {
    if (const Section section = classify_section(event.name); section != Section::None) section_ = section;
    switch (section_) {
      case Section::None:
        return true;
      case Section::AllThings:
        return things_.on_start(event, error_);
      case Section::Atmospheres:
        atmospheres_.on_start(event.name, current_);
        return true;
      case Section::PlanetaryAtmosphere:
        return planet_.on_start(event, error_);
      case Section::Rooms:
        rooms_.on_start(event.name, current_);
        return true;
    }
    return true;
  }

  bool on_empty(const xml::Event& event) {
    switch (section_) {
      case Section::AllThings:
        things_.on_empty(event.name);
        return true;
      case Section::Atmospheres:
        atmospheres_.on_empty(current_);
        return true;
      case Section::PlanetaryAtmosphere:
        return planet_.on_empty(event, error_);
      case Section::None:
      case Section::Rooms:  // a self-closing Grid counts no cell
        return true;
    }
    return true;
  }

  void on_end(std::string_view name) {
    if (classify_section(name) != Section::None) {
      section_ = Section::None;
      current_ = {};
      return;
    }
    switch (section_) {
      case Section::None:
        return;
      case Section::AllThings:
        things_.on_end(name);
        return;
      case Section::Atmospheres:
        atmospheres_.on_end(name, current_);
        return;
      case Section::PlanetaryAtmosphere:
        planet_.on_end(name);
        return;
      case Section::Rooms:
        rooms_.on_end(name, current_);
        return;
    }
  }

  void on_text(std::string_view raw) {
    switch (section_) {
      case Section::AllThings:
        things_.on_text(raw);
        return;
      case Section::Atmospheres:
        atmospheres_.on_text(raw, current_);
        return;
      case Section::Rooms:
        rooms_.on_text(raw, current_);
        return;
      case Section::None:
      case Section::PlanetaryAtmosphere:  // its gases are attributes
        return;
    }
  }

 private:
  xml::Tokenizer tokenizer_;
  WorldXmlError error_{WorldXmlError::Kind::Xml, {}};
  Section section_ = Section::None;
  // The element whose text may set a field of an atmosphere or a room: a copy,
  // since a streamed input holds a name only until the next event. One for
  // both sections: a section opened inside the other sees the name that one
  // left, and the end of any section clears it.
  std::string current_;
  ThingSection things_;
  AtmosphereSection atmospheres_;
  PlanetSection planet_;
  RoomSection rooms_;
};

}  // namespace

Result<WorldDetail, WorldXmlError> parse_world_detail(std::string_view bytes) {
  return DetailParser(bytes).run();
}

Result<WorldDetail, WorldXmlError> parse_world_detail(ByteSource& source, std::size_t window,
                                                      std::uint64_t size_hint) {
  return DetailParser(source, window, size_hint, nullptr).run();
}

namespace {

Result<WorldDetail, LoadWorldError> load_world_detail(const std::filesystem::path& save_path, ThingDetailSink* things) {
  auto archive = SaveArchive::open(save_path);
  if (!archive) return unexpected(load_world_error(std::move(archive).error()));
  return detail::stream_world_xml<WorldDetail>(*archive, [&](ByteSource& source, std::uint64_t size_hint) {
    return DetailParser(source, detail::kWorldXmlWindow, size_hint, things).run();
  });
}

}  // namespace

Result<WorldDetail, LoadWorldError> load_world_detail(const std::filesystem::path& save_path) {
  return load_world_detail(save_path, nullptr);
}

Result<WorldDetail, LoadWorldError> load_world_detail(const std::filesystem::path& save_path, ThingDetailSink& things) {
  return load_world_detail(save_path, &things);
}

Result<void, WorldXmlError> read_gas_attribute(std::vector<GasAmount>& gases, std::string_view name,
                                               std::string_view attributes) {
  // The mix's Volume is its size, not a gas.
  if (name == kGlobalGasMix || name == "Volume") return {};
  xml::AttributeIterator attributes_it(attributes);
  xml::Attribute attribute;
  while (attributes_it.next(attribute)) {
    if (attribute.name != "Value") continue;
    // Raw and untrimmed: " 0.5" is no number and reads as 0.0.
    gases.push_back(GasAmount{xml::lossy_utf8(name), xml::parse_f64(attribute.value).value_or(0.0)});
    return {};
  }
  if (attributes_it.has_error()) {
    return unexpected(WorldXmlError{WorldXmlError::Kind::Attribute, attributes_it.error_message()});
  }
  return {};
}

bool numeric_id_less(std::string_view a, std::string_view b) {
  constexpr std::int64_t kNotANumber = std::numeric_limits<std::int64_t>::max();
  const std::int64_t left = xml::parse_i64(a).value_or(kNotANumber);
  const std::int64_t right = xml::parse_i64(b).value_or(kNotANumber);
  if (left != right) return left < right;
  return a < b;  // as unsigned bytes; a prefix sorts first
}

}  // namespace stationeers
