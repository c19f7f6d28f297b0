#pragma once

// File descriptors of our own, for the readers and the writer of saves and for
// whole-file reads: opened, written, flushed and closed with the operating
// system's error kept as a value at every step.

#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "stationeers/result.hpp"

namespace stationeers::detail {

// The text of an errno value ("No such file or directory").
std::string errno_text(int code);

// A descriptor closed on every path; close() reports the error that a
// destructor would have to swallow.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { (void)close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      (void)close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // 0 or the errno of closing.
  int close();

 private:
  int fd_;
};

// open(2) of `path` with close-on-exec added; the errno on failure. A path
// holding a NUL byte is refused (EINVAL): the system call would open the file
// named by its first part.
Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode = 0);

// 0 or the errno of the first failing write.
int write_all(int fd, const char* data, std::size_t size);
// Copies `from` from its first byte to its end into `to`, reading at explicit
// offsets so that the file position of `from` (shared with any duplicate of
// it) is left alone. 0 or the errno of the first failing read or write.
int copy_from_start(int from, int to);
// Gives a file we wrote its permissions, flushes its data to disk and closes
// it: 0 or the errno of the first step that failed.
int flush_and_close(Descriptor& file, mode_t mode);

// The folder that holds `path` ("." for a bare name).
std::filesystem::path parent_folder(const std::filesystem::path& path);
// 0 or the errno of flushing the folder that holds `path`, which makes a
// rename inside it durable.
int sync_parent_folder(const std::filesystem::path& path);

}  // namespace stationeers::detail
