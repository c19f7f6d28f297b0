#pragma once

// world.xml rewritten for a save write, read from the save once and made
// ready before anything is written. A world.xml of an ordinary size (under
// WorldRewriteLimits::whole_bytes) is read whole and rewritten whole, as it
// always was: that is the fastest way, and its memory is bounded by that
// size. A larger one is rewritten as it is inflated, and the rewrite deflated
// on all cores as it comes; what is kept is its Deflate stream (or its bytes,
// when the rewrite comes to less than kParallelDeflateBytes). A stream longer
// than WorldRewriteLimits::held_deflate_bytes is let go, and the rewrite made
// again from the save as the new archive is written. Each way gives the bytes
// of rewrite_xml_entry over the whole entry, and the same answer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "archive/save_thresholds.hpp"  // kWholeWorldBytes, kHeldDeflateBytes
#include "archive/streamed_replacement.hpp"
#include "archive/zip_writer.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/edits/edit_target.hpp"
#include "stationeers/edits/xml_rewrite.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The sizes that choose the way, which tests make small.
struct WorldRewriteLimits {
  std::size_t whole_bytes = kWholeWorldBytes;
  std::uint64_t held_deflate_bytes = kHeldDeflateBytes;
};

struct PreparedWorld {
  XmlRewriteResult result;  // its bytes when world.xml was small
  std::uint64_t size = 0;   // of the rewritten bytes
  std::optional<PreparedContent> content;  // a large one's, made as it was read
};

// A failure of the entry (anywhere in it, before any fault of its text, as
// when the entry was read whole before it was rewritten), or of its rewrite.
using WorldRewriteError = std::variant<SaveArchiveError, XmlRewriteError>;

Result<PreparedWorld, WorldRewriteError> prepare_world_rewrite(SaveArchive& archive, const EditMap& edits,
                                                               const WorldRewriteLimits& limits = {});

// The save writer's replacement of world.xml from what was prepared, which it
// borrows, as do the path and the edits (to make the rewrite again).
Replacement world_replacement(const PreparedWorld& world, const std::filesystem::path& shown, const EditMap& edits);

}  // namespace stationeers::detail
