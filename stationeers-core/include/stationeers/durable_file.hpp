#pragma once

// Writing a file so that it survives a crash of the machine: descriptors of our
// own, whole writes, permissions, flushes and closes with the operating
// system's error kept as a value at every step, and the flush of the folder
// that makes a rename inside it durable. The save writer and the program's
// self-update both write through these.

#include <sys/types.h>  // mode_t

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "stationeers/result.hpp"
#include "stationeers/save_write_hooks.hpp"  // SaveIoCall

namespace stationeers {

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

// The failures that a test puts in place of the system's for the calls of a
// save write (SaveWriterHooks::io_fault); none without a hook.
class IoFaults {
 public:
  IoFaults() = default;
  explicit IoFaults(const std::function<int(SaveIoCall)>& hook) : hook_(hook ? &hook : nullptr) {}
  // The errno that `call` is to fail with, or 0 to make it.
  int operator()(SaveIoCall call) const { return hook_ != nullptr ? (*hook_)(call) : 0; }

 private:
  const std::function<int(SaveIoCall)>* hook_ = nullptr;
};

// open(2) of `path` with close-on-exec added; the errno on failure. A path
// holding a NUL byte is refused (EINVAL): the system call would open the file
// named by its first part.
Result<Descriptor, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode = 0);

// 0 or the errno of the first failing write.
int write_all(int fd, const char* data, std::size_t size, const IoFaults& faults = {});
// Gives a file we wrote its permissions, flushes its data to disk and closes
// it: 0 or the errno of the first step that failed.
int flush_and_close(Descriptor& file, mode_t mode, const IoFaults& faults = {});

// The folder that holds `path` ("." for a bare name).
std::filesystem::path parent_folder(const std::filesystem::path& path);
// 0 or the errno of flushing the folder that holds `path`, which makes a
// rename inside it durable.
int sync_parent_folder(const std::filesystem::path& path, const IoFaults& faults = {});
// The same for a folder open at `folder`, which is closed then: 0 or the
// errno of the flush or of the close.
int sync_folder_and_close(Descriptor& folder, const IoFaults& faults = {});

}  // namespace stationeers
