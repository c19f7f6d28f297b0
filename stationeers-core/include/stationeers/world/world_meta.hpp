#pragma once

// world_meta.xml: the small description the game writes beside the world in
// every save (identity, game version, in-game date, a few counts).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

// Fields in the order of their JSON answer. Nothing is optional: a text the
// file does not give is empty, a number it does not give (or that does not
// parse) is 0.
struct WorldMeta {
  std::string id;  // raw value of the Id attribute of WorldMetaData
  std::string game;
  std::string game_version;
  std::int64_t date_time_ticks = 0;  // the game's tick count, not interpreted
  std::int32_t days_past = 0;
  std::string world_name;
  std::string world_file_name;
  std::string workshop_file_handle;
  std::int32_t number_of_rooms = 0;
  std::int32_t number_of_pipe_networks = 0;
  std::int32_t number_of_cable_networks = 0;
  std::int32_t number_of_things = 0;
  std::int32_t number_of_atmospheres = 0;

  bool operator==(const WorldMeta&) const = default;
};

struct WorldMetaError {
  // Folder: a folder in the save's place.
  enum class Kind { Open, Folder, MissingEntry, Read, Xml, Attribute };
  Kind kind;
  std::string path;     // Open, Folder: the save path's display text
  std::string message;  // Open, Read: the I/O error; Xml, Attribute: the XML reader's error
};

std::string to_string(const WorldMetaError& error);

// Parses the bytes of a world_meta.xml; fails only with Xml or Attribute.
Result<WorldMeta, WorldMetaError> parse_world_meta(std::string_view bytes);
// Reads the entry "world_meta.xml" of the save archive and parses it.
Result<WorldMeta, WorldMetaError> read_world_meta(const std::filesystem::path& save_path);
// The same from a save already open (which the caller opened with SaveArchive::open).
Result<WorldMeta, WorldMetaError> read_world_meta(SaveArchive& archive);
// A failure of opening the save or reading world_meta.xml from it, in the
// metadata reader's forms.
WorldMetaError world_meta_error(const SaveArchiveError& error);

}  // namespace stationeers
