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

}  // namespace stationeers
