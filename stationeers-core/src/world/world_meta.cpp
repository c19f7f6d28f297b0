/*
 * Reads the world_meta.xml entry of a save into a WorldMeta, or into a WorldMetaError that tells
 * which stage failed. A save path is opened as an archive, the entry's bytes are read, and
 * MetaParser makes one pass over them: a start tag selects the current field, text fills it, and
 * an end tag clears it. Elements with unknown names are passed over. Archive failures are
 * translated into the same error type as parse failures, so a caller handles only one.
 */
#include "stationeers/world/world_meta.hpp"

#include <utility>
#include <variant>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {
namespace {

constexpr std::string_view entry_name = "world_meta.xml";

// The element whose text the reader is inside, resolved once at its start tag.
enum class Field {
  None,  // no current element
  Other,  // an element the reader does not use
  Game,
  GameVersion,
  DateTime,
  DaysPast,
  WorldName,
  WorldFileName,
  WorkshopFileHandle,
  NumberOfRooms,
  NumberOfPipeNetworks,
  NumberOfCableNetworks,
  NumberOfThings,
  NumberOfAtmospheres,
};

// The match is exact and case-sensitive: "WorkShopFileHandle" is found, while "WorkshopFileHandle"
// falls through to Other and its text is dropped.
Field field_of(std::string_view name) {
  struct Entry {
    std::string_view name;
    Field field;
  };
  static constexpr Entry fields[] = {
      {"Game", Field::Game},
      {"GameVersion", Field::GameVersion},
      {"DateTime", Field::DateTime},
      {"DaysPast", Field::DaysPast},
      {"WorldName", Field::WorldName},
      {"WorldFileName", Field::WorldFileName},
      {"WorkShopFileHandle", Field::WorkshopFileHandle},
      {"NumberOfRooms", Field::NumberOfRooms},
      {"NumberOfPipeNetworks", Field::NumberOfPipeNetworks},
      {"NumberOfCableNetworks", Field::NumberOfCableNetworks},
      {"NumberOfThings", Field::NumberOfThings},
      {"NumberOfAtmospheres", Field::NumberOfAtmospheres},
  };
  for (const Entry& entry : fields) {
    if (entry.name == name) return entry.field;
  }
  return Field::Other;
}

class MetaParser {
 public:
  // Text arrives already trimmed, which matters for the numbers: set_field hands them to the
  // integer parsers without trimming them itself.
  explicit MetaParser(std::string_view bytes) : tokenizer_(bytes, xml::TokenizerOptions{.trim_text = true}) {}

  // Leaves the result in meta_ on true and in error_ on false. Read error() only after a false
  // return, because error_ starts out as an empty Xml error.
  bool parse() {
    switch (xml::run_reading_pass(tokenizer_, *this)) {
      case xml::PassEnd::EndOfInput:
        return true;
      case xml::PassEnd::Stopped:  // error_ holds the attribute error
        return false;
      case xml::PassEnd::XmlError:
        error_ = WorldMetaError{WorldMetaError::Kind::Xml, {}, tokenizer_.error_message()};
        return false;
    }
    return false;
  }

  // Only one element is remembered, not a stack. In <Game>a<B>x</B>c</Game> the start of B
  // replaces Game and its end sets None, so Game stays "a" and both x and c are ignored. Returning
  // false stops the pass.
  bool on_start(const xml::Event& event) {
    current_ = field_of(event.name);
    return event.name != "WorldMetaData" || parse_id(event.attributes);
  }
  // Leaves the current element as it was; only WorldMetaData matters here.
  bool on_empty(const xml::Event& event) { return event.name != "WorldMetaData" || parse_id(event.attributes); }
  void on_end(std::string_view) { current_ = Field::None; }
  void on_text(std::string_view content) {
    // Each run assigns its field instead of appending, so if an element gives several runs the
    // last one stays.
    if (current_ != Field::None && current_ != Field::Other) set_field(xml::unescape_or_empty(content));
  }

  WorldMeta& meta() { return meta_; }
  WorldMetaError& error() { return error_; }

 private:
  // The loop goes on after Id is found, so a malformed attribute later in the tag still fails the
  // parse. If the iterator yields Id twice, the later value wins.
  bool parse_id(std::string_view attributes) {
    xml::AttributeIterator it(attributes);
    xml::Attribute attribute;
    while (it.next(attribute)) {
      if (attribute.name == "Id") meta_.id = xml::lossy_utf8(attribute.value);
    }
    // next() returns false both at the end of the attributes and on an error, so the two are told
    // apart only here.
    if (it.has_error()) {
      error_ = WorldMetaError{WorldMetaError::Kind::Attribute, {}, it.error_message()};
      return false;
    }
    return true;
  }

  // Acts on current_, so it must run before the next tag changes that. Text fields take over the
  // string; numeric fields parse it.
  void set_field(std::string text) {
    switch (current_) {
      case Field::None:
      case Field::Other:
        break;
      case Field::Game:
        meta_.game = std::move(text);
        break;
      case Field::GameVersion:
        meta_.game_version = std::move(text);
        break;
      case Field::DateTime:
        // A number that does not parse becomes 0 and is not an error: "abc" gives 0, which a
        // caller cannot tell from a stored 0. The counts and DaysPast below follow the same rule,
        // as 32-bit values.
        meta_.date_time_ticks = xml::parse_i64(text).value_or(0);
        break;
      case Field::DaysPast:
        meta_.days_past = xml::parse_i32(text).value_or(0);
        break;
      case Field::WorldName:
        meta_.world_name = std::move(text);
        break;
      case Field::WorldFileName:
        meta_.world_file_name = std::move(text);
        break;
      case Field::WorkshopFileHandle:
        meta_.workshop_file_handle = std::move(text);
        break;
      case Field::NumberOfRooms:
        meta_.number_of_rooms = xml::parse_i32(text).value_or(0);
        break;
      case Field::NumberOfPipeNetworks:
        meta_.number_of_pipe_networks = xml::parse_i32(text).value_or(0);
        break;
      case Field::NumberOfCableNetworks:
        meta_.number_of_cable_networks = xml::parse_i32(text).value_or(0);
        break;
      case Field::NumberOfThings:
        meta_.number_of_things = xml::parse_i32(text).value_or(0);
        break;
      case Field::NumberOfAtmospheres:
        meta_.number_of_atmospheres = xml::parse_i32(text).value_or(0);
        break;
    }
  }

  xml::Tokenizer tokenizer_;
  Field current_ = Field::None;
  WorldMeta meta_;
  WorldMetaError error_{WorldMetaError::Kind::Xml, {}, {}};
};

}  // namespace

// The path appears only for Open and Folder; the errors built here for the other kinds leave it
// empty.
std::string to_string(const WorldMetaError& error) {
  switch (error.kind) {
    case WorldMetaError::Kind::Open:
      return "could not open save archive " + error.path + ": " + error.message;
    case WorldMetaError::Kind::Folder:
      return error.path + " is a folder, not a save";
    case WorldMetaError::Kind::MissingEntry:
      return "save archive does not contain world_meta.xml";
    case WorldMetaError::Kind::Read:
      return "could not read world_meta.xml: " + error.message;
    case WorldMetaError::Kind::Xml:
      return "malformed world_meta.xml: " + error.message;
    case WorldMetaError::Kind::Attribute:
      return "malformed world_meta.xml attribute: " + error.message;
  }
  return {};
}

Result<WorldMeta, WorldMetaError> parse_world_meta(std::string_view bytes) {
  MetaParser parser(bytes);
  // The parser is local, so its error or its result is moved out before it is destroyed. The
  // accessors return lvalue references, and without std::move these would be copies.
  if (!parser.parse()) return unexpected(std::move(parser.error()));
  return std::move(parser.meta());
}

namespace {

// The archive reader's failure as a failure of reading world_meta.xml.
struct MetaOfArchive {
  using Kind = WorldMetaError::Kind;
  WorldMetaError operator()(const SaveArchiveError::Open& f) const {
    return WorldMetaError{Kind::Open, display_path(f.path), f.message};
  }
  WorldMetaError operator()(const SaveArchiveError::Folder& f) const {
    return WorldMetaError{Kind::Folder, display_path(f.path), {}};
  }
  WorldMetaError operator()(const SaveArchiveError::EntryMissing&) const {
    return WorldMetaError{Kind::MissingEntry, {}, {}};
  }
  // Unlike read_archive_entry, an archive the ZIP reader rejects is a read
  // failure here, carrying the ZIP reader's own text.
  WorldMetaError operator()(const SaveArchiveError::NotZip& f) const { return read(f.message); }
  WorldMetaError operator()(const SaveArchiveError::Read& f) const { return read(f.message); }
  WorldMetaError operator()(const SaveArchiveError::Write& f) const { return read(f.message); }
  WorldMetaError operator()(const SaveArchiveError::NotReplaced& f) const { return read(f.message); }
  // The writer's own refusals, which carry no text; a reader never meets them.
  WorldMetaError operator()(const SaveArchiveError::Changed&) const { return read({}); }
  WorldMetaError operator()(const SaveArchiveError::ReadOnly&) const { return read({}); }
  WorldMetaError operator()(const SaveArchiveError::Busy&) const { return read({}); }

  static WorldMetaError read(const std::string& message) { return WorldMetaError{Kind::Read, {}, message}; }
};

}  // namespace

// std::visit needs a callable overload for every alternative of the failure, so adding one to
// SaveArchiveError means deciding its kind in MetaOfArchive.
WorldMetaError world_meta_error(const SaveArchiveError& error) { return std::visit(MetaOfArchive{}, error.failure); }

// Works on an archive the caller has already opened, so several entries can be read without
// opening the save again.
Result<WorldMeta, WorldMetaError> read_world_meta(SaveArchive& archive) {
  auto bytes = archive.read_entry(entry_name);
  if (!bytes) return unexpected(world_meta_error(bytes.error()));
  return parse_world_meta(*bytes);
}

// The archive lives only for this call. A failed open passes through the same translation as a
// failed entry read.
Result<WorldMeta, WorldMetaError> read_world_meta(const std::filesystem::path& save_path) {
  auto archive = SaveArchive::open(save_path);
  if (!archive) return unexpected(world_meta_error(archive.error()));
  return read_world_meta(*archive);
}

}  // namespace stationeers
