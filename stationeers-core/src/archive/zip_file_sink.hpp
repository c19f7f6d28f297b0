#pragma once

// The temporary file as the ZIP writer's output. It writes each entry's local
// header, the entry's data, then seeks back to put the sizes and the CRC in
// that header, and ends with the central directory; what it writes between
// two seeks is gathered into pieces of kWritePiece, written through
// write_all with the write's faults, and the first piece written is the
// TemporaryPartlyWritten step.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "archive/save_files.hpp"  // StepHook
#include "archive/zip_glue.hpp"    // GuardedSource, WriteFailure, kWritePiece

namespace stationeers::detail {

class FileSink : public GuardedSource<FileSink> {
 public:
  FileSink(int fd, const std::filesystem::path& path, const StepHook& step, WriteFailure& failure)
      : GuardedSource(failure),
        fd_(fd),
        path_(path),
        step_(step),
        buffer_(std::make_unique_for_overwrite<char[]>(kWritePiece)) {}

 private:
  friend GuardedSource;

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t write(const char* data, zip_uint64_t length);
  bool flush();
  // A full disk is reported as what it is, a failure to write the temporary file.
  zip_int64_t fail(int code);

  int fd_;
  const std::filesystem::path& path_;
  const StepHook& step_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;  // where buffer_ goes in the file
  std::uint64_t size_ = 0;    // of the file, as written so far
  bool partly_written_ = false;
};

// Its callback is made beside its handler, which it then calls directly.
extern template class GuardedSource<FileSink>;

}  // namespace stationeers::detail
