#pragma once

// The new archive of a save write: built by the ZIP writer in memory with the
// options of every entry we write (Deflate level 6, time 1980-01-01 00:00:00,
// no ZIP64), then written to the temporary file, flushed and closed. The ZIP
// writer never touches the file itself, so no file of its own appears beside
// the save and the flush is ours to make.

#include <sys/types.h>  // mode_t
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/save_files.hpp"  // StepHook
#include "detail/file_descriptor.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers::detail {

// One entry to write: borrowed name and bytes.
struct OutEntry {
  std::string_view name;
  std::string_view bytes;
};

struct ZipSourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// The new archive, whole, in memory. It is built before the temporary file
// exists: everything that allocates, or runs on the worker pool, is over
// before a file of ours is half there, so memory that runs out (which ends
// the process, perhaps from another thread) never leaves one behind.
class ArchiveImage {
 public:
  ArchiveImage(ArchiveImage&&) noexcept = default;
  ArchiveImage& operator=(ArchiveImage&&) noexcept = default;
  ~ArchiveImage() = default;

 private:
  ArchiveImage(zip_source_t* buffer, std::uint64_t size, std::vector<char> chunk)
      : buffer_(buffer), size_(size), chunk_(std::move(chunk)) {}

  friend Result<ArchiveImage, SaveArchiveError> build_new_archive(const std::filesystem::path& temp_path,
                                                                  const std::vector<OutEntry>& entries);
  friend Result<void, SaveArchiveError> write_archive_image(ArchiveImage& image, Descriptor& file,
                                                            const std::filesystem::path& temp_path, mode_t mode,
                                                            const StepHook& step);

  std::unique_ptr<zip_source_t, ZipSourceFreer> buffer_;
  std::uint64_t size_ = 0;
  std::vector<char> chunk_;  // the buffer of the copy into the file
};

// Step 10 of a write: the entries, in order, as one archive in memory. The
// ZIP writer's failures are NotZip naming the temporary file ("start_file
// {name}: ...", "finish: ...").
Result<ArchiveImage, SaveArchiveError> build_new_archive(const std::filesystem::path& temp_path,
                                                         const std::vector<OutEntry>& entries);

// Step 11: the archive into `file` (the temporary file at `temp_path`), which
// then gets `mode`, is flushed and closed. Failures to write the file are
// Write errors naming it.
Result<void, SaveArchiveError> write_archive_image(ArchiveImage& image, Descriptor& file,
                                                   const std::filesystem::path& temp_path, mode_t mode,
                                                   const StepHook& step);

}  // namespace stationeers::detail
