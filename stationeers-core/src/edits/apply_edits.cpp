#include "stationeers/edits/apply_edits.hpp"

#include "archive/save_lock.hpp"
#include "archive/zip_archive.hpp"
#include "archive/streamed_replacement.hpp"
#include "edits/world_rewrite.hpp"

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "stationeers/edits/edit_target.hpp"
#include "stationeers/edits/xml_rewrite.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/text/utf8.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/world/world_summary.hpp"

namespace stationeers {

namespace {

ApplyEditsError archive_error(SaveArchiveError error) {
  return ApplyEditsError{ApplyEditsError::Kind::SaveArchive, std::move(error), {}, {}};
}

ApplyEditsError text_error(ApplyEditsError::Kind kind, std::string message) {
  return ApplyEditsError{kind, {}, std::move(message), {}};
}

struct Grouped {
  EditMap world;
  EditMap meta;
  // Each restore edit with its position in the whole list.
  std::vector<std::pair<std::size_t, const RestoreOresInBox*>> restores;
};

Grouped group_edits(std::span<const Edit> edits) {
  Grouped grouped;
  for (std::size_t position = 0; position < edits.size(); ++position) {
    const Edit& edit = edits[position];
    if (const auto* thing = std::get_if<SetThingText>(&edit)) {
      grouped.world[ThingText{thing->reference_id, thing->child}] = thing->value;
    } else if (const auto* nested = std::get_if<SetThingNestedText>(&edit)) {
      grouped.world[NestedText{nested->reference_id, nested->container, nested->leaf}] = nested->value;
    } else if (const auto* atmosphere = std::get_if<SetAtmosphereText>(&edit)) {
      grouped.world[AtmosphereText{atmosphere->reference_id, atmosphere->child}] = atmosphere->value;
    } else if (const auto* time = std::get_if<SetWorldTime>(&edit)) {
      // The date goes into both files, so the game and the metadata agree.
      if (time->date_time_ticks) {
        std::string text = std::to_string(*time->date_time_ticks);
        grouped.world[WorldTime{"DateTime"}] = text;
        grouped.meta[MetaTime{"DateTime"}] = std::move(text);
      }
      if (time->days_past) {
        std::string text = std::to_string(*time->days_past);
        grouped.world[WorldTime{"DaysPast"}] = text;
        grouped.meta[MetaTime{"DaysPast"}] = std::move(text);
      }
    } else if (const auto* restore = std::get_if<RestoreOresInBox>(&edit)) {
      grouped.restores.emplace_back(position, restore);
    }
  }
  return grouped;
}

// The first restore box that holds a structure, as its validation text.
std::optional<std::string> blocked_box(const WorldSummary& summary, const Grouped& grouped) {
  for (const auto& [position, box] : grouped.restores) {
    std::uint64_t inside = 0;
    for (const StructureInfo& structure : summary.structures) {
      if (stands_in_box(structure, box->x_min, box->x_max, box->z_min, box->z_max)) ++inside;
    }
    if (inside != 0) return std::to_string(inside) + " structure(s) inside restore box";
  }
  return std::nullopt;
}

using TargetSet = std::set<EditTarget, EditTargetLess>;

// The targets of both maps that the rewrites left untouched.
struct Untouched {
  TargetSet world;
  TargetSet meta;
};

// The text and time edits whose element was in neither file, in list order,
// each once. A date or a day count matches when either file held it, as the
// time flag counts it.
std::vector<UnmatchedEdit> unmatched_edits(std::span<const Edit> edits, const Untouched& untouched) {
  std::vector<UnmatchedEdit> out;
  std::set<std::tuple<std::string, std::string, std::string>> listed;
  auto add = [&](UnmatchedEdit edit) {
    if (listed.emplace(edit.kind, edit.reference_id, edit.child).second) out.push_back(std::move(edit));
  };
  auto in_world = [&](const EditTarget& target) { return untouched.world.contains(target); };
  auto in_meta = [&](const EditTarget& target) { return untouched.meta.contains(target); };
  for (const Edit& edit : edits) {
    if (const auto* thing = std::get_if<SetThingText>(&edit)) {
      if (in_world(ThingText{thing->reference_id, thing->child})) {
        add({"SetThingText", thing->reference_id, thing->child});
      }
    } else if (const auto* nested = std::get_if<SetThingNestedText>(&edit)) {
      if (in_world(NestedText{nested->reference_id, nested->container, nested->leaf})) {
        add({"SetThingNestedText", nested->reference_id, nested->container + "/" + nested->leaf});
      }
    } else if (const auto* atmosphere = std::get_if<SetAtmosphereText>(&edit)) {
      if (in_world(AtmosphereText{atmosphere->reference_id, atmosphere->child})) {
        add({"SetAtmosphereText", atmosphere->reference_id, atmosphere->child});
      }
    } else if (const auto* time = std::get_if<SetWorldTime>(&edit)) {
      for (const auto& [present, name] : {std::pair{time->date_time_ticks.has_value(), "DateTime"},
                                          std::pair{time->days_past.has_value(), "DaysPast"}}) {
        if (present && in_world(WorldTime{name}) && in_meta(MetaTime{name})) {
          add({"SetWorldTime", "", name});
        }
      }
    }
  }
  return out;
}

std::string describe_unmatched(const UnmatchedEdit& edit) {
  std::string text = edit.kind;
  if (edit.kind != "SetWorldTime") {
    text += " " + (edit.reference_id.empty() ? std::string("(no id)") : lossy_utf8(edit.reference_id));
  }
  return text + " " + lossy_utf8(edit.child);
}

}  // namespace

std::string to_string(const ApplyEditsError& error) {
  switch (error.kind) {
    case ApplyEditsError::Kind::SaveArchive:
      // What the user must act on (load again, make the file writable, wait
      // for the other program) is told as it stands, without the prefix.
      switch (error.archive.kind()) {
        case SaveArchiveError::Kind::Changed:
        case SaveArchiveError::Kind::ReadOnly:
        case SaveArchiveError::Kind::Busy:
          return to_string(error.archive);
        case SaveArchiveError::Kind::Open:
        case SaveArchiveError::Kind::Folder:
        case SaveArchiveError::Kind::NotZip:
        case SaveArchiveError::Kind::EntryMissing:
        case SaveArchiveError::Kind::Read:
        case SaveArchiveError::Kind::Write:
        case SaveArchiveError::Kind::NotReplaced:
          return "save archive: " + to_string(error.archive);
      }
      return "save archive: " + to_string(error.archive);
    case ApplyEditsError::Kind::XmlRewrite:
      return "xml rewrite: " + error.message;
    case ApplyEditsError::Kind::Terrain:
      return "terrain: " + error.message;
    case ApplyEditsError::Kind::Validation:
      return "validation: " + error.message;
    case ApplyEditsError::Kind::NothingMatched: {
      std::string text = "no edit matched the save, so nothing was written:";
      for (std::size_t i = 0; i < error.unmatched.size(); ++i) {
        text += (i == 0 ? " " : ", ") + describe_unmatched(error.unmatched[i]);
      }
      return text;
    }
  }
  return {};
}

Result<ApplyResult, ApplyEditsError> apply_edits(const SaveOnDisk& save, std::span<const Edit> edits,
                                                 const AllowedOreSets& allowed, const SaveWriterHooks& hooks) {
  ApplyResult result;
  if (edits.empty()) return result;
  const Grouped grouped = group_edits(edits);
  const bool restoring = !grouped.restores.empty();

  // The save is opened once, at the first entry it is asked for: every entry
  // read here, and the writer's backup, then come from one version of it.
  std::optional<SaveArchive> archive;
  auto open_archive = [&]() -> Result<SaveArchive*, SaveArchiveError> {
    if (!archive) {
      auto opened = SaveArchive::open(save.shown);
      if (!opened) return unexpected(std::move(opened).error());
      archive.emplace(std::move(opened).value());
    }
    return &*archive;
  };
  auto read_entry = [&](std::string_view name) -> Result<std::string, SaveArchiveError> {
    auto opened = open_archive();
    if (!opened) return unexpected(std::move(opened).error());
    return (*opened)->read_entry(name);
  };
  // A save that fails to read (a bad checksum, a short read, text that ends
  // half way) may be one the game is rewriting under us: when the save is no
  // longer the loaded file, that is the answer, not that the file is damaged.
  auto read_failed = [&](ApplyEditsError error) -> Unexpected<ApplyEditsError> {
    std::optional<SaveIdentity> reference = save.loaded;
    if (!reference && archive) reference = save_identity_of(archive->zip().info());
    const int descriptor = archive ? archive->zip().descriptor() : -1;
    if (reference && detail::changed_on_disk(save.file, descriptor, *reference)) {
      return unexpected(archive_error(detail::changed_save(save, save.file, *reference, false)));
    }
    return unexpected(std::move(error));
  };

  // world.xml is never held whole: the structure check reads it as the
  // summary reader does, and the rewrite reads it again.
  if (restoring) {
    auto opened = open_archive();
    auto summary = opened ? load_world_summary(**opened)
                          : Result<WorldSummary, LoadWorldError>(unexpected(load_world_error(opened.error())));
    if (!summary) {
      return read_failed(text_error(ApplyEditsError::Kind::Validation, "reading world.xml: " + to_string(summary.error())));
    }
    if (auto blocked = blocked_box(*summary, grouped)) {
      return unexpected(text_error(ApplyEditsError::Kind::Validation, std::move(*blocked)));
    }
  }

  // A file is replaced only when some edit changed it: one where nothing
  // matched stays as it was, byte-order mark and all.
  std::vector<detail::Replacement> replacements;
  Untouched untouched;
  std::optional<detail::PreparedWorld> world;
  if (!grouped.world.empty()) {
    auto opened = open_archive();
    if (!opened) return read_failed(archive_error(std::move(opened).error()));
    auto prepared = detail::prepare_world_rewrite(**opened, grouped.world);
    if (!prepared) {
      if (auto* failed = std::get_if<SaveArchiveError>(&prepared.error())) return read_failed(archive_error(std::move(*failed)));
      return read_failed(text_error(ApplyEditsError::Kind::XmlRewrite, std::get<XmlRewriteError>(prepared.error()).message));
    }
    result.things_modified = prepared->result.things_modified;
    result.atmospheres_modified = prepared->result.atmospheres_modified;
    result.time_set = prepared->result.time_set;
    untouched.world.insert(prepared->result.unmatched.begin(), prepared->result.unmatched.end());
    if (untouched.world.size() < grouped.world.size()) {
      world = std::move(prepared).value();
      replacements.push_back(detail::world_replacement(*world, save.shown, grouped.world));
    }
  }

  std::string meta_bytes;
  if (!grouped.meta.empty()) {
    auto bytes = read_entry("world_meta.xml");
    if (!bytes) return read_failed(archive_error(std::move(bytes).error()));
    auto rewritten = rewrite_xml_entry(*bytes, grouped.meta);
    if (!rewritten) return read_failed(text_error(ApplyEditsError::Kind::XmlRewrite, rewritten.error().message));
    result.time_set = result.time_set || rewritten->time_set;
    untouched.meta.insert(rewritten->unmatched.begin(), rewritten->unmatched.end());
    if (untouched.meta.size() < grouped.meta.size()) {
      meta_bytes = std::move(rewritten->bytes);
      replacements.push_back({"world_meta.xml", meta_bytes, {}});
    }
  }
  result.unmatched = unmatched_edits(edits, untouched);

  std::string terrain_bytes;
  if (restoring) {
    auto bytes = read_entry("terrain.dat");
    if (!bytes && bytes.error().kind() == SaveArchiveError::Kind::EntryMissing) {
      return read_failed(text_error(ApplyEditsError::Kind::Validation,
                                    "this save records no terrain (its archive has no terrain.dat), so no ore can "
                                    "be restored in it"));
    }
    if (!bytes) return read_failed(archive_error(std::move(bytes).error()));
    auto terrain = parse_terrain_archive(*bytes);
    if (!terrain) return read_failed(text_error(ApplyEditsError::Kind::Terrain, to_string(terrain.error())));
    RestoreCounts totals;
    for (const auto& [position, box] : grouped.restores) {
      auto found = allowed.find(position);
      const MineableIdSet* ids = found == allowed.end() ? nullptr : &found->second;
      add_restore_counts(totals, restore_ores_in_box(*terrain, box->x_min, box->x_max, box->y_min, box->y_max,
                                                     box->z_min, box->z_max, ids));
    }
    result.veins_touched = totals.veins_touched;
    result.blocks_restored = totals.blocks_restored;
    result.voxels_refilled = totals.voxels_refilled;
    if (totals.blocks_restored > 0) {
      terrain_bytes = write_terrain_archive(*terrain);
      replacements.push_back({"terrain.dat", terrain_bytes, {}});
    }
  }

  // Edits that all missed are no save: telling the user it was saved would
  // hide that nothing they changed is in it.
  if (replacements.empty()) {
    if (!result.unmatched.empty()) {
      ApplyEditsError error{ApplyEditsError::Kind::NothingMatched, {}, {}, std::move(result.unmatched)};
      return unexpected(std::move(error));
    }
    return result;
  }
  // Something was replaced, so the save was opened to read it.
  auto written = detail::write_save(std::move(*archive), save, replacements, hooks);
  if (!written) return unexpected(archive_error(std::move(written).error()));
  result.backup_path = display_path(written->backup_path);
  result.folder_not_flushed = std::move(written->folder_not_flushed);
  result.save_identity = written->identity;
  if (written->replace_reported) result.warnings.push_back(*written->replace_reported);
  for (std::string& leftover : written->leftovers) result.warnings.push_back(std::move(leftover));
  if (result.folder_not_flushed) result.warnings.push_back(*result.folder_not_flushed);
  return result;
}

}  // namespace stationeers
