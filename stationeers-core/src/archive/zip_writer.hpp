#pragma once

// The new archive of a save write, made by the ZIP writer with the options of
// every entry we write (Deflate level 6, time 1980-01-01 00:00:00, no ZIP64)
// straight into the temporary file, while the entries' contents are read: a
// kept entry is inflated from the old save as its turn comes, and large
// contents are deflated on all cores in chunks. A content may also be made
// before the archive is (world.xml, rewritten as it is inflated), then held
// as its Deflate stream. The new archive is never held whole: it goes to the
// file in pieces. Of a content opened as the archive is written, at most the
// first kParallelDeflateBytes of its uncompressed bytes are held at once (the
// rest passes through the parallel Deflate); contents given in memory, as
// bytes or as their Deflate stream, are held by the caller. The ZIP writer
// writes through our sink (never a file of its own beside the save), and the
// flush is ours.

#include <sys/types.h>  // mode_t

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/content_plan.hpp"      // NewEntry, ContentForm
#include "archive/parallel_deflate.hpp"  // ByteSource, DeflatedSpool
#include "archive/save_files.hpp"        // StepHook
#include "archive/save_thresholds.hpp"   // kParallelDeflateBytes
#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// A content made before the archive is written, in the form it is given to
// the ZIP writer: its bytes when they are fewer than kParallelDeflateBytes
// (InMemory, whole() is the bytes), else their Deflate stream as we make it
// for the ZIP writer to copy (Deflated, `deflated` holds it), or, when that
// stream was longer than it might be, nothing (FromSave: the content must be
// made again from the save).
struct PreparedContent {
  ContentForm form = ContentForm::InMemory;
  std::unique_ptr<char[]> whole_bytes;
  std::size_t whole_size = 0;
  DeflatedSpool deflated;

  std::string_view whole() const { return {whole_bytes.get(), whole_size}; }
};

// Reads `input` to its end and prepares it. A Deflate stream longer than
// `max_deflated_bytes` is not kept: the rest of the input is read all the same.
// Memory that runs out is thrown, from whichever thread met it.
PreparedContent prepare_content(ByteSource& input, std::uint64_t max_deflated_bytes);

// What is done before the temporary file exists: the entries' count and
// names, the sizes of those in memory and how the Deflate of those prepared
// went are checked, and the bytes in memory of kParallelDeflateBytes or more
// are deflated on all cores into `deflated`, where their entries then point.
// The ZIP writer's failures are NotZip naming the temporary file
// ("start_file {name}: ...", "finish: ...").
Result<void, SaveArchiveError> prepare_new_archive(const std::filesystem::path& temp_path,
                                                   std::vector<NewEntry>& entries,
                                                   std::deque<DeflatedSpool>& deflated);

// Steps 10 and 11 of a write: the entries, in order, as one archive written
// into `file` (the temporary file at `temp_path`), which then gets `mode`, is
// flushed and closed. Contents read from the save are opened from `save`. Failures to write the file are Write errors naming it;
// a content that fails gives its own failure. Memory that runs out on the way
// is thrown, from whichever thread met it.
Result<void, SaveArchiveError> write_new_archive(const std::vector<NewEntry>& entries, ZipArchive& save, Descriptor& file,
                                                 const std::filesystem::path& temp_path, mode_t mode,
                                                 const StepHook& step);

}  // namespace stationeers::detail
