/*
 * Reads entries of a save, which is a zip archive, and reports failures as SaveArchiveError.
 * SaveArchive::open keeps the opened ZipArchive with its path, and read_entry picks a size limit
 * by the entry's name before it reads. A failure from the zip layer names the step it stopped at,
 * and archive_error turns that step into the matching error, adding the path and, where it
 * applies, the entry.
 */
#include "stationeers/archive/save_archive.hpp"

#include "archive/zip_archive.hpp"

#include <string>
#include <utility>

#include "detail/file_descriptor.hpp"  // read_limits

namespace stationeers {

namespace detail {

SaveArchiveError archive_error(const std::filesystem::path& save_path, std::string_view entry_name,
                               detail::EntryReadFailure failure) {
  switch (failure.step) {
    case detail::EntryReadStep::Open:
      return SaveArchiveError::Open{save_path, std::move(failure.message)};
    case detail::EntryReadStep::Folder:
      return SaveArchiveError::Folder{save_path};
    case detail::EntryReadStep::Directory:
      return SaveArchiveError::NotZip{save_path, std::move(failure.message)};
    case detail::EntryReadStep::Lookup:
      return SaveArchiveError::EntryMissing{save_path, std::string(entry_name)};
    case detail::EntryReadStep::Read:
      return SaveArchiveError::Read{save_path, std::string(entry_name), std::move(failure.message)};
  }
  // Reached only by a step value outside the cases above; without it such a value would run off
  // the end of the function.
  return SaveArchiveError::Read{save_path, std::string(entry_name), std::move(failure.message)};
}

// The match is exact, so "World.xml" or "sub/world.xml" gets the general max_entry_bytes.
std::uint64_t entry_limit(std::string_view name) {
  if (name == "terrain.dat") return read_limits::kSaveTerrainDat;
  if (name == "world.xml" || name == "world_meta.xml") return read_limits::save_world_xml();
  return max_entry_bytes;
}

// Here the caller sets the limit and gets the zip layer's own failure, not yet turned into a
// SaveArchiveError.
Result<std::string, EntryReadFailure> read_zip_entry(const std::filesystem::path& path,
                                                     std::string_view entry_name,
                                                     std::uint64_t max_bytes) {
  auto archive = ZipArchive::open(path);
  if (!archive) return unexpected(std::move(archive).error());
  return archive->read(entry_name, max_bytes);
}

}  // namespace detail

SaveArchive::SaveArchive(std::filesystem::path path, std::unique_ptr<detail::ZipArchive> zip)
    : path_(std::move(path)), zip_(std::move(zip)) {}
// Defaulted here, where ZipArchive is a complete type, as the unique_ptr needs to delete it. A
// moved-from object holds no archive and must not be read.
SaveArchive::SaveArchive(SaveArchive&&) noexcept = default;
SaveArchive& SaveArchive::operator=(SaveArchive&&) noexcept = default;
SaveArchive::~SaveArchive() = default;

Result<SaveArchive, SaveArchiveError> SaveArchive::open(const std::filesystem::path& save_path) {
  auto zip = detail::ZipArchive::open(save_path);
  // No entry has been asked for yet, so the name is empty; the Open, Folder and NotZip errors do
  // not use it.
  if (!zip) return unexpected(detail::archive_error(save_path, {}, std::move(zip).error()));
  return SaveArchive(save_path, std::make_unique<detail::ZipArchive>(std::move(zip).value()));
}

Result<std::string, SaveArchiveError> SaveArchive::read_entry(std::string_view entry_name) {
  auto bytes = zip_->read(entry_name, detail::entry_limit(entry_name));
  if (!bytes) return unexpected(detail::archive_error(path_, entry_name, std::move(bytes).error()));
  return std::move(bytes).value();
}

// Opens the archive anew on each call; to read several entries, keep one SaveArchive and call
// read_entry on it.
Result<std::string, SaveArchiveError> read_archive_entry(const std::filesystem::path& save_path,
                                                         std::string_view entry_name) {
  auto archive = SaveArchive::open(save_path);
  if (!archive) return unexpected(std::move(archive).error());
  return archive->read_entry(entry_name);
}

}  // namespace stationeers
