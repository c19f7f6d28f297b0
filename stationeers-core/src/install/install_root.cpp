#include "stationeers/install/install_root.hpp"

#include <string_view>
#include <vector>

#include "stationeers/install/discovery.hpp"  // is_existing_folder
#include "stationeers/install/path_components.hpp"
#include "stationeers/paths.hpp"

namespace stationeers {
namespace {

constexpr std::string_view kStreamingAssets = "StreamingAssets";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded, so the name must be these very 15 bytes up
// to the case of its letters.
bool is_streaming_assets_name(std::string_view name) {
  if (name.size() != kStreamingAssets.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != ascii_lower(kStreamingAssets[i])) return false;
  }
  return true;
}

// The text of `path` up to the end of its third-last component: the root of
// the installation whose StreamingAssets `path` would be. Nothing when the path
// has too few components to have a grandparent, or ends in ".." (which has no
// name) or in anything but a name.
std::optional<std::filesystem::path> grandparent_of_streaming_assets(const std::string& text) {
  using detail::ComponentKind;
  const std::vector<detail::PathComponent> components = detail::split_path_components(text);
  const std::size_t count = components.size();
  if (count < 3) return std::nullopt;
  const detail::PathComponent& last = components[count - 1];
  const detail::PathComponent& middle = components[count - 2];
  if (last.kind != ComponentKind::Name || !is_streaming_assets_name(last.first)) return std::nullopt;
  // The middle folder's own name is not tested, but a root or prefix is no
  // folder to step out of.
  if (middle.kind != ComponentKind::Name) return std::nullopt;
  const detail::PathComponent& third = components[count - 3];
  std::size_t end = 0;
  if (third.kind == ComponentKind::Name) {
    end = static_cast<std::size_t>(third.first.data() + third.first.size() - text.data());
  } else {
    // A root or prefix ends where the middle name begins, so a root keeps its
    // separator: the grandparent of /x/StreamingAssets is /.
    end = static_cast<std::size_t>(middle.first.data() - text.data());
  }
  return std::filesystem::path(text.substr(0, end));
}

}  // namespace

std::optional<std::filesystem::path> streaming_data_dir(const std::filesystem::path& root) {
  std::filesystem::path data = join_path(join_path(join_path(root, "rocketstation_Data"), "StreamingAssets"), "Data");
  if (!is_existing_folder(data)) return std::nullopt;
  return data;
}

std::optional<std::filesystem::path> resolve_install_root(const std::filesystem::path& path) {
  if (streaming_data_dir(path)) return path;
  std::optional<std::filesystem::path> root = grandparent_of_streaming_assets(path.native());
  if (!root || !streaming_data_dir(*root)) return std::nullopt;
  return root;
}

}  // namespace stationeers
