/*
 * Answers libzip's source commands so that the archive it writes ends up in the temporary file.
 * Written bytes collect in buffer_ and reach the descriptor through flush(), which runs when the
 * buffer is full, before a seek and at commit. A failure is recorded twice: in failure_ with the
 * path, for the code that called libzip, and in error_, which libzip reads back with
 * ZIP_SOURCE_ERROR.
 */
#include "archive/zip_file_sink.hpp"

#include <unistd.h>  // lseek

#include <algorithm>
#include <cerrno>
#include <cstring>  // memcpy
#include <system_error>

namespace stationeers::detail {

template class GuardedSource<FileSink>;

zip_int64_t FileSink::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      // The archive is new and empty: there is nothing of it to read.
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = 0;
      stat->valid = ZIP_STAT_SIZE;
      return sizeof(*stat);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_BEGIN_WRITE:  // the file is there, empty
    case ZIP_SOURCE_ROLLBACK_WRITE:  // a failed write's file is removed by the writer of the save
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_SEEK:
      return zip_source_seek_compute_offset(0, 0, data, length, &error_) < 0 ? -1 : 0;
    case ZIP_SOURCE_WRITE:
      return write(static_cast<const char*>(data), length);
    case ZIP_SOURCE_TELL_WRITE:
      // Counts the bytes still in the buffer: with offset_ 1048576 and used_ 10, libzip is told
      // 1048586.
      return static_cast<zip_int64_t>(offset_ + used_);
    case ZIP_SOURCE_SEEK_WRITE: {
      // The buffered bytes belong at the old offset_, so they go out before it moves. It also
      // brings size_ up to date, which bounds the seek: with 100 bytes buffered in an empty file,
      // a seek to 14 would otherwise be refused.
      if (!flush()) return -1;
      const zip_int64_t to = zip_source_seek_compute_offset(offset_, size_, data, length, &error_);
      if (to < 0) return -1;
      if (::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0) return fail(errno);
      offset_ = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_COMMIT_WRITE:
      return flush() ? 0 : -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t FileSink::write(const char* data, zip_uint64_t length) {
  for (zip_uint64_t done = 0; done < length;) {
    // A full buffer is flushed only when another byte needs room. Writing 1.5 MiB into an empty
    // buffer copies 1 MiB, flushes it, and leaves 512 KiB for a later write, seek or commit.
    if (used_ == kWritePiece && !flush()) return -1;
    const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length - done, kWritePiece - used_));
    std::memcpy(buffer_.get() + used_, data + done, n);
    used_ += n;
    done += n;
  }
  return static_cast<zip_int64_t>(length);
}

bool FileSink::flush() {
  if (used_ == 0) return true;
  if (const int e = write_all(fd_, buffer_.get(), used_, step_.faults())) return fail(e) == 0;
  offset_ += used_;
  // Going back to patch a header must not shrink the size: after 5000 bytes, 12 bytes rewritten at
  // 14 leave offset_ at 26 and size_ at 5000.
  size_ = std::max(size_, offset_);
  used_ = 0;
  if (!partly_written_) {
    partly_written_ = true;
    if (const std::error_code injected = step_(SaveStep::TemporaryPartlyWritten)) {
      failure_.set(SaveArchiveError::Write{path_, injected.message()});
      zip_error_set(&error_, ZIP_ER_WRITE, injected.value());
      return false;
    }
  }
  return true;
}

zip_int64_t FileSink::fail(int code) {
  failure_.set(SaveArchiveError::Write{path_, errno_text(code)});
  zip_error_set(&error_, ZIP_ER_WRITE, code);
  return -1;
}

}  // namespace stationeers::detail
