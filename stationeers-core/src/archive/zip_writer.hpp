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

#include "archive/parallel_deflate.hpp"  // ByteInput, DeflatedSpool
#include "archive/save_files.hpp"        // StepHook
#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// The content of an entry that is not held in memory, read once from its start
// while the entry is written.
class EntryContent : public ByteInput {
 public:
  // read(): up to `size` next bytes into `buffer`, 0 at the end or once it failed.
  // Why it ended early: the write's failure.
  virtual std::optional<SaveArchiveError> failure() const = 0;
  // What its size should come to. The entry's first header records this until
  // the bytes are counted; the final header records the count.
  virtual std::uint64_t expected_size() const = 0;
};

// Opens an entry's content when the writing of the archive reaches the entry.
using OpenEntryContent = std::function<Result<std::unique_ptr<EntryContent>, SaveArchiveError>()>;

// One entry to write: its name and its bytes in memory, or their Deflate
// stream in memory (both borrowed), or how to open its content.
struct OutEntry {
  std::string name;
  std::string_view bytes;
  OpenEntryContent open;
  const DeflatedSpool* deflated = nullptr;
};

// Entries this large are compressed by us on all cores and handed to the ZIP
// writer already deflated, which it then copies as they are; smaller ones the
// ZIP writer compresses itself. Both use level 6 with the same zlib settings.
// A content's size is known only once read: up to this much of it is read
// before the choice is made.
inline constexpr std::size_t kParallelDeflateBytes = std::size_t{8} << 20;

// A content made before the archive is written, in the form it is given to
// the ZIP writer: its bytes when they are fewer than kParallelDeflateBytes,
// else their Deflate stream as we make it for the ZIP writer to copy.
struct PreparedContent {
  enum class Form {
    Whole,     // whole() is the bytes
    Deflated,  // `deflated` holds the stream
    Dropped,   // the stream was longer than it might be: the content must be made again
  };
  Form form = Form::Whole;
  std::unique_ptr<char[]> whole_bytes;
  std::size_t whole_size = 0;
  DeflatedSpool deflated;

  std::string_view whole() const { return {whole_bytes.get(), whole_size}; }
};

// Reads `input` to its end and prepares it. A Deflate stream longer than
// `max_deflated_bytes` is not kept: the rest of the input is read all the same.
// Memory that runs out is thrown, from whichever thread met it.
PreparedContent prepare_content(ByteInput& input, std::uint64_t max_deflated_bytes);

// What is done before the temporary file exists: the entries' count and
// names, the sizes of those in memory and how the Deflate of those prepared
// went are checked, and the bytes in memory of kParallelDeflateBytes or more
// are deflated on all cores into `deflated`, where their entries then point.
// The ZIP writer's failures are NotZip naming the temporary file
// ("start_file {name}: ...", "finish: ...").
Result<void, SaveArchiveError> prepare_new_archive(const std::filesystem::path& temp_path,
                                                   std::vector<OutEntry>& entries,
                                                   std::deque<DeflatedSpool>& deflated);

// Steps 10 and 11 of a write: the entries, in order, as one archive written
// into `file` (the temporary file at `temp_path`), which then gets `mode`, is
// flushed and closed. Failures to write the file are Write errors naming it;
// a content that fails gives its own failure. Memory that runs out on the way
// is thrown, from whichever thread met it.
Result<void, SaveArchiveError> write_new_archive(const std::vector<OutEntry>& entries, Descriptor& file,
                                                 const std::filesystem::path& temp_path, mode_t mode,
                                                 const StepHook& step);

}  // namespace stationeers::detail
