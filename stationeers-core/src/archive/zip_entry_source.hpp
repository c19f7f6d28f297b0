#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "archive/content_plan.hpp"      // NewEntry, EntryContent
#include "archive/parallel_deflate.hpp"  // ByteSource, StreamedDeflate
#include "archive/save_thresholds.hpp"   // kParallelDeflateBytes
#include "archive/zip_glue.hpp"          // GuardedSource, WriteFailure
#include "detail/read_ahead.hpp"
#include "stationeers/archive/save_archive.hpp"

namespace stationeers::detail {

// One entry whose content is read as the ZIP writer copies it. At the
// writer's first look at the entry (its stat, before it writes the entry's
// header) the content is opened and read up to kParallelDeflateBytes: a
// content that ends before is handed over as it is, for the writer to
// compress as it does bytes in memory; a larger one is deflated by us on all
// cores, and the writer copies that stream. Then the writer takes the size it
// records from the first stat only until the entry is written: the stat after
// the copy gives the counted size, the CRC and the method, which it puts in
// both headers. A stream deflated before is copied from memory, its stat
// final from the first.
class StreamedEntry : public GuardedSource<StreamedEntry> {
 public:
  StreamedEntry(const NewEntry& entry, ZipArchive& save, const std::filesystem::path& temp_path,
                WriteFailure& failure)
      : GuardedSource(failure), entry_(entry), save_(save), temp_path_(temp_path) {}

 private:
  friend GuardedSource;

  enum class Mode { Unopened, Whole, Deflated, Ended, Spooled };
  // A content's first bytes, read ahead to choose who compresses it.
  using ContentAhead = ReadAhead;

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t fail(SaveArchiveError error);
  // Opens the content and reads enough of it to choose who compresses it.
  bool start();
  zip_int64_t stat(zip_stat_t* stat);
  zip_int64_t read_stream(char* data, zip_uint64_t length);

  const NewEntry& entry_;
  ZipArchive& save_;
  const std::filesystem::path& temp_path_;
  Mode mode_ = Mode::Unopened;
  std::unique_ptr<EntryContent> content_;
  std::optional<ContentAhead> ahead_;
  std::unique_ptr<StreamedDeflate> deflate_;
  std::uint64_t given_ = 0;  // of a spooled stream
  std::uint64_t compressed_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

// Its callback is made beside its handler, which it then calls directly.
extern template class GuardedSource<StreamedEntry>;

}  // namespace stationeers::detail
