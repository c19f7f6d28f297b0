#pragma once

// An entry's new content in a save write, in its one type (NewEntry), and the
// one decision of how its Deflate stream is made for the ZIP writer (plan).
// The sizes that decide are in archive/save_thresholds.hpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/parallel_deflate.hpp"  // ByteSource, DeflatedSpool
#include "stationeers/archive/save_archive_error.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

class ZipArchive;

// The content of an entry that is not held in memory, read once from its start
// while the entry is written.
class EntryContent : public ByteSource {
 public:
  // read(): up to `size` next bytes into `buffer`, 0 at the end or once it failed.
  // Why it ended early: the write's failure.
  virtual std::optional<SaveArchiveError> failure() const = 0;
  // What its size should come to. The entry's first header records this until
  // the bytes are counted; the final header records the count.
  virtual std::uint64_t expected_size() const = 0;
};

// Opens an entry's content from the open save, which the writer reads the
// kept entries from too, when the writing of the archive reaches the entry.
using OpenEntryContent = std::function<Result<std::unique_ptr<EntryContent>, SaveArchiveError>(ZipArchive& save)>;

// The forms an entry's new content takes.
enum class ContentForm {
  InMemory,  // its bytes
  Deflated,  // their Deflate stream, made before the archive is written
  FromSave,  // read from the save as the archive is written (a kept entry, or a rewrite made again)
};

// One entry of the new archive: its name and its content, all borrowed. A
// stream in `deflated` is what is written when there is one; else `open`,
// when set, opens the content; else the content is `bytes`.
struct NewEntry {
  std::string_view name;
  std::string_view bytes;
  OpenEntryContent open;
  const DeflatedSpool* deflated = nullptr;

  ContentForm form() const {
    if (deflated != nullptr) return ContentForm::Deflated;
    return open ? ContentForm::FromSave : ContentForm::InMemory;
  }
};

// How an entry's Deflate stream reaches the ZIP writer: the four ways.
enum class DeflateWay {
  // Bytes in memory under kParallelDeflateBytes: the ZIP writer compresses them.
  ByZipWriter,
  // Bytes in memory of kParallelDeflateBytes or more: deflated on all cores
  // before the temporary file exists, then held and copied.
  OnAllCoresFirst,
  // A stream made before the archive is written: copied as it is.
  Held,
  // A content read as the archive is written: its first kParallelDeflateBytes
  // are read ahead, and one that ends within them goes to the ZIP writer as
  // bytes; a longer one is deflated on all cores as it is read, and copied.
  AsRead,
};

DeflateWay plan(const NewEntry& entry);

}  // namespace stationeers::detail
