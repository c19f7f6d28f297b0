#pragma once

// The save writer with replacements whose new content may be other than
// bytes in memory: its Deflate stream held in memory, or a way to make it
// from the save being written while the new archive is written. The rewrite
// of a large world.xml is given so (world_replacement).

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "archive/zip_writer.hpp"  // EntryContent, DeflatedSpool
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

class ZipArchive;

// Opens a replacement's content from the open save, which the writer reads
// the kept entries from too, when the writing reaches the entry.
using OpenReplacement = std::function<Result<std::unique_ptr<EntryContent>, SaveArchiveError>(ZipArchive& save)>;

// One entry's new content: its bytes or their Deflate stream (borrowed), or
// how to make it.
struct Replacement {
  std::string_view name;
  std::string_view bytes;
  OpenReplacement open;
  const DeflatedSpool* deflated = nullptr;
};

// write_save of stationeers::SaveArchive with such replacements.
Result<SaveWritten, SaveArchiveError> write_save(SaveArchive archive, const SaveOnDisk& save,
                                                 std::span<const Replacement> replacements,
                                                 const SaveWriterHooks& hooks);

}  // namespace stationeers::detail
