#pragma once

// The edit pipeline: applies a whole list of queued edits to one save in a
// single call, and writes the result through a backup and a temporary archive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/edits/restore_box.hpp"  // the rule the restore check applies
#include "stationeers/ores/ore_restore.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

struct SetThingText {
  std::string reference_id;
  std::string child;
  std::string value;
};

struct SetThingNestedText {
  std::string reference_id;
  std::string container;
  std::string leaf;
  std::string value;
};

struct SetAtmosphereText {
  std::string reference_id;
  std::string child;
  std::string value;
};

struct SetWorldTime {
  std::optional<std::int64_t> date_time_ticks;
  std::optional<std::int32_t> days_past;
};

// World metres, inclusive bounds.
struct RestoreOresInBox {
  std::int32_t x_min = 0;
  std::int32_t x_max = 0;
  std::int32_t y_min = 0;
  std::int32_t y_max = 0;
  std::int32_t z_min = 0;
  std::int32_t z_max = 0;
};

using Edit = std::variant<SetThingText, SetThingNestedText, SetAtmosphereText, SetWorldTime, RestoreOresInBox>;

// A text or time edit that found no element to change in the save.
struct UnmatchedEdit {
  std::string kind;          // the edit's variant name: "SetThingText", "SetThingNestedText", ...
  std::string reference_id;  // empty for SetWorldTime
  // The child; "<container>/<leaf>" for SetThingNestedText; "DateTime" or
  // "DaysPast" for SetWorldTime.
  std::string child;
  bool operator==(const UnmatchedEdit&) const = default;
};

struct ApplyResult {
  std::uint32_t things_modified = 0;
  std::uint32_t atmospheres_modified = 0;
  bool time_set = false;
  std::uint32_t veins_touched = 0;
  std::uint32_t blocks_restored = 0;
  std::uint32_t voxels_refilled = 0;
  std::string backup_path;  // display text; empty when nothing was written
  // The save was written but its folder not flushed (SaveWritten); its text is also a warning.
  std::optional<std::string> folder_not_flushed;
  // The text and time edits that matched nothing, in list order, each once.
  std::vector<UnmatchedEdit> unmatched;
  // What the user should know about a save that was written all the same.
  std::vector<std::string> warnings;
  // What the new save is on disk (SaveWritten); not part of the answer.
  std::optional<SaveIdentity> save_identity;
};

struct ApplyEditsError {
  // NothingMatched: there were text or time edits, none of them found its
  // element and no ore was restored, so nothing was written.
  enum class Kind { SaveArchive, XmlRewrite, Terrain, Validation, NothingMatched };
  Kind kind;
  SaveArchiveError archive;              // SaveArchive
  std::string message;                   // XmlRewrite, Terrain, Validation
  std::vector<UnmatchedEdit> unmatched;  // NothingMatched
};

std::string to_string(const ApplyEditsError& error);

// Nothing is written unless every step before the save writer succeeded and
// something in the save changes: an entry is replaced only when an edit
// matched in it (or, for terrain.dat, restored a block). The save is read at
// `save.shown` and written as write_save writes it.
Result<ApplyResult, ApplyEditsError> apply_edits(const SaveOnDisk& save, std::span<const Edit> edits,
                                                 const AllowedOreSets& allowed, const SaveWriterHooks& hooks = {});

}  // namespace stationeers
