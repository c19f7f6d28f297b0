#pragma once

// The save writer itself, which the public write_save calls give bytes, with
// replacements whose new content may be other than bytes in memory: its
// Deflate stream held in memory, or a way to make it from the save being
// written while the new archive is written. The rewrite of a large world.xml
// is given so (world_replacement).

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "archive/content_plan.hpp"  // NewEntry, EntryContent, DeflatedSpool
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_identity.hpp"
#include "stationeers/archive/save_written.hpp"
#include "stationeers/save_write_hooks.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// A replacement is an entry of the new archive (NewEntry): its bytes, their
// Deflate stream, or how to make it from the open save, which the writer
// reads the kept entries from too.
using Replacement = NewEntry;

// write_save of a save not open yet, with such replacements. A save that
// cannot be opened is the backup's failure.
Result<SaveWritten, SaveArchiveError> write_save(const SaveOnDisk& save, std::span<const Replacement> replacements,
                                                 const SaveWriterHooks& hooks);
// write_save of stationeers::SaveArchive with such replacements.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const Replacement> replacements,
                                                 const SaveWriterHooks& hooks);

}  // namespace stationeers::detail
