#pragma once

// Path equality and order as the game's platform sees them, used by discovery to
// de-duplicate and sort folders. They differ from std::filesystem's: both slash
// kinds separate, a drive letter matches in either case, "." after the first
// component is ignored, ".." stays a plain name, names order by their bytes.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace stationeers {

// True when the component lists of `a` and `b` are equal.
bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Orders by the component lists, element by element; a list that is a leading part
// of another comes first.
std::strong_ordering compare_path_components(const std::filesystem::path& a,
                                             const std::filesystem::path& b);

// For ordered containers keyed by path identity.
struct PathComponentsLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_path_components(a, b) < 0;
  }
};

namespace detail {

// Declaration order is the sort order of the kinds.
enum class ComponentKind : std::uint8_t { Prefix, Root, Name };
enum class PrefixKind : std::uint8_t { Verbatim, VerbatimUnc, VerbatimDisk, DeviceNs, Unc, Disk };

// One component, viewing the text it was split from. A prefix keeps its parts in
// `first` (the drive letter, server or name) and `second` (the share).
struct PathComponent {
  ComponentKind kind = ComponentKind::Name;
  PrefixKind prefix = PrefixKind::Disk;
  std::string_view first = {};
  std::string_view second = {};
};

std::vector<PathComponent> split_path_components(std::string_view path);
std::strong_ordering compare_components(const PathComponent& a, const PathComponent& b);

}  // namespace detail
}  // namespace stationeers
