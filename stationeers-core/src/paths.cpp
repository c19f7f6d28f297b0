/*
 * Helpers on native path strings; joining appends text, so a right side starting with a slash does
 * not replace the left.
 */
#include "stationeers/paths.hpp"

#include "stationeers/text/utf8.hpp"

namespace stationeers {

std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::filesystem::path join_path(const std::filesystem::path& left, std::string_view right) {
  std::string joined = left.native();
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(right);
  return std::filesystem::path(std::move(joined));
}

bool is_plain_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set of refused characters.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace stationeers
