#pragma once

// Reads one named entry of a save archive (a ZIP file) whole into memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>  // the open archive of SaveArchive
#include <string>
#include <string_view>

#include "stationeers/archive/entry_read_failure.hpp"
#include "stationeers/archive/save_archive_error.hpp"
#include "stationeers/read_limits.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

namespace detail {
class ZipArchive;
}

// A save archive opened once for reading. Every entry read from it, and the
// writer's backup copy, come from the same open file, so they all see one
// version of the save even if the game writes it meanwhile. The file is closed
// when the object goes.
class SaveArchive {
 public:
  // Opens the file and reads the archive's directory: fails with Open or NotZip.
  static Result<SaveArchive, SaveArchiveError> open(const std::filesystem::path& save_path);

  SaveArchive(SaveArchive&&) noexcept;
  SaveArchive& operator=(SaveArchive&&) noexcept;
  ~SaveArchive();

  const std::filesystem::path& path() const { return path_; }
  // The entry's uncompressed bytes, exactly as stored: fails with EntryMissing or Read.
  Result<std::string, SaveArchiveError> read_entry(std::string_view entry_name);

  // The open archive, for the save writer.
  detail::ZipArchive& zip() { return *zip_; }

 private:
  SaveArchive(std::filesystem::path path, std::unique_ptr<detail::ZipArchive> zip);

  std::filesystem::path path_;
  std::unique_ptr<detail::ZipArchive> zip_;
};

// The entry's uncompressed bytes, exactly as stored. The archive file is closed
// before the call returns, on every path.
Result<std::string, SaveArchiveError> read_archive_entry(const std::filesystem::path& save_path,
                                                         std::string_view entry_name);

namespace detail {

// The most that reading the entry `name` may inflate to: terrain.dat, world.xml
// and world_meta.xml have limits of their own, every other entry
// max_entry_bytes.
std::uint64_t entry_limit(std::string_view name);
// A failure of reading `entry_name` (empty for the open) as the save reader's
// error.
SaveArchiveError archive_error(const std::filesystem::path& save_path, std::string_view entry_name,
                               EntryReadFailure failure);

// Opens the archive, reads the entry named exactly `entry_name` whole and closes
// the archive again. An entry yielding more than `max_bytes` bytes is a Read
// failure.
Result<std::string, EntryReadFailure> read_zip_entry(const std::filesystem::path& path,
                                                     std::string_view entry_name,
                                                     std::uint64_t max_bytes = max_entry_bytes);

}  // namespace detail
}  // namespace stationeers
