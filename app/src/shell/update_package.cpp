/*
 * Owns the temporary file of an update from its creation in the target's folder to the rename over
 * the target. A non-empty path_ means that this object still has to unlink the file; moving from
 * the object passes that duty on, and installing ends it. The calls go in order: create_beside,
 * append for each piece, then install_over, which closes the descriptor, so nothing can be
 * appended after it.
 */
#include "shell/update_package.hpp"

#include <fcntl.h>
#include <stdlib.h>  // mkostemp
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <spdlog/spdlog.h>

namespace quillmoor::shell {

namespace {

using stationeers::unexpected;
using Step = UpdateError::FileStep;

}  // namespace

stationeers::Result<PackageFile, UpdateError> PackageFile::create_beside(const std::filesystem::path& target) {
  const std::filesystem::path folder = stationeers::parent_folder(target);
  // mkostemp overwrites the six X's in this string, so afterwards name holds the real path. A
  // target "tool" gives something like ".tool.update-a1B2c3" in the same folder.
  std::string name = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  stationeers::Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
  if (!file.valid()) return unexpected(file_error(Step::Create, target.string(), errno));
  return PackageFile(std::move(name), std::move(file));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_)), file_(std::move(other.file_)) {
  // A moved-from path need not be empty, and a leftover one would make this object's destructor
  // unlink the file its new owner holds.
  other.path_.clear();
}

PackageFile::~PackageFile() {
  (void)file_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

stationeers::Result<void, UpdateError> PackageFile::append(std::string_view bytes) {
  if (int e = stationeers::write_all(file_.get(), bytes.data(), bytes.size())) {
    return unexpected(file_error(Step::Write, {}, e));
  }
  return {};
}

stationeers::Result<void, UpdateError> PackageFile::install_over(const std::filesystem::path& target) {
  struct stat current {};
  if (::stat(target.c_str(), &current) != 0) return unexpected(file_error(Step::ReadTarget, target.string(), errno));
  // The new file takes the old one's permission bits (it is executable).
  if (int e = stationeers::flush_and_close(file_, current.st_mode & 07777)) {
    return unexpected(file_error(Step::FinishNew, target.string(), e));
  }
  // The data is flushed before this step, so that a crash after the rename does not leave the
  // target's name on half-written contents. If the rename fails, path_ stays set and the
  // destructor removes the new file.
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return unexpected(file_error(Step::Replace, target.string(), errno));
  }
  path_.clear();  // it is the target now
  if (int e = stationeers::sync_parent_folder(target)) {
    // The new file is in place either way; only its durability across a
    // power cut is in doubt.
    spdlog::warn("flushing {} after the update failed: {}", stationeers::parent_folder(target).string(),
                 stationeers::errno_text(e));
  }
  return {};
}

}  // namespace quillmoor::shell
