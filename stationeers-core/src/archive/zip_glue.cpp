/*
 * Builds the error texts shared by the archive writer and its sources.
 */
#include "archive/zip_glue.hpp"

namespace stationeers::detail {

// The text is copied first, because zip_error_fini frees the string that zip_error_strerror
// returns.
std::string take_zip_error(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

SaveArchiveError start_error(const std::filesystem::path& temp_path, std::string_view name,
                             const std::string& message) {
  return SaveArchiveError::NotZip{temp_path, "start_file " + std::string(name) + ": " + message};
}

std::string needs_zip64(std::uint64_t size) { return "entry of " + std::to_string(size) + " bytes needs ZIP64"; }

}  // namespace stationeers::detail
