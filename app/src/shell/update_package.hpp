#pragma once

// The package file of an update: written beside the file it replaces (so that
// the final rename stays on one file system), removed again unless it is
// installed, and installed by an atomic rename with the old file's permission
// bits, its data and the rename flushed to disk.

#include <filesystem>
#include <string_view>

#include "shell/update_error.hpp"
#include "stationeers/durable_file.hpp"
#include "stationeers/result.hpp"

namespace quillmoor::shell {

class PackageFile {
 public:
  // A new, empty file with a hidden name beside `target`.
  static stationeers::Result<PackageFile, UpdateError> create_beside(const std::filesystem::path& target);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile();

  const std::filesystem::path& path() const { return path_; }

  stationeers::Result<void, UpdateError> append(std::string_view bytes);
  // Puts the file in place of `target`; afterwards there is nothing left to remove.
  stationeers::Result<void, UpdateError> install_over(const std::filesystem::path& target);

 private:
  PackageFile(std::filesystem::path path, stationeers::Descriptor file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;  // empty once installed or moved from
  stationeers::Descriptor file_;
};

}  // namespace quillmoor::shell
