/*
 * Splits the text of a path into an optional prefix, an optional root and names, and orders two
 * paths by comparing those parts in turn. Both slashes separate, and drive, UNC and verbatim
 * prefixes are recognised from the text alone. Because runs of separators and trailing ones leave
 * no part behind, "a//b/" equals "a/b". The parts are views into the caller's text, which must
 * outlive them.
 */
#include "stationeers/install/path_components.hpp"

#include <algorithm>

namespace stationeers {
namespace detail {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives the text's size instead of npos when no separator is left, so callers can use the result
// directly as an end offset.
std::size_t next_separator(std::string_view text, std::size_t from) {
  if (from >= text.size()) return text.size();
  std::size_t at = text.find_first_of("/\\", from);
  return at == std::string_view::npos ? text.size() : at;
}

// A prefix and the number of bytes it takes, or 0 when the path has none.
std::size_t parse_prefix(std::string_view text, PathComponent& prefix) {
  prefix.kind = ComponentKind::Prefix;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    if (text.size() >= 4 && text[2] == '.' && is_separator(text[3])) {
      std::size_t end = next_separator(text, 4);
      prefix.prefix = PrefixKind::DeviceNs;
      prefix.first = text.substr(4, end - 4);
      return end;
    }
    if (text.size() >= 4 && text[2] == '?' && is_separator(text[3])) {
      std::string_view rest = text.substr(4);
      // Only upper-case UNC matches. In \\?\UNC\srv\share\x the server is bytes 8 to 10, the share
      // starts at 12, and 17 is returned.
      if (rest.size() >= 4 && rest.substr(0, 3) == "UNC" && is_separator(rest[3])) {
        std::size_t server_end = next_separator(text, 8);
        // Without the min, a server that runs to the end of the text would put share_begin past
        // the size, and substr would throw.
        std::size_t share_begin = std::min(server_end + 1, text.size());
        std::size_t share_end = next_separator(text, share_begin);
        prefix.prefix = PrefixKind::VerbatimUnc;
        prefix.first = text.substr(8, server_end - 8);
        prefix.second = text.substr(share_begin, share_end - share_begin);
        return share_end;
      }
      // The letter and colon must end the text or meet a separator: \\?\C:x falls through to
      // Verbatim with "C:x".
      if (rest.size() >= 2 && is_ascii_alpha(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || is_separator(rest[2]))) {
        prefix.prefix = PrefixKind::VerbatimDisk;
        prefix.first = text.substr(4, 1);
        return 6;
      }
      std::size_t end = next_separator(text, 4);
      prefix.prefix = PrefixKind::Verbatim;
      prefix.first = text.substr(4, end - 4);
      return end;
    }
    // Two leading separators of either kind are enough here: "//a/b/c" gives server "a" and share
    // "b", leaving "/c".
    std::size_t server_end = next_separator(text, 2);
    std::size_t share_begin = std::min(server_end + 1, text.size());
    std::size_t share_end = next_separator(text, share_begin);
    prefix.prefix = PrefixKind::Unc;
    prefix.first = text.substr(2, server_end - 2);
    prefix.second = text.substr(share_begin, share_end - share_begin);
    return share_end;
  }
  if (text.size() >= 2 && is_ascii_alpha(text[0]) && text[1] == ':') {
    prefix.prefix = PrefixKind::Disk;
    prefix.first = text.substr(0, 1);
    return 2;
  }
  return 0;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned char, which is the UTF-8 byte order.
  return a.compare(b) <=> 0;
}

bool is_drive(PrefixKind kind) { return kind == PrefixKind::Disk || kind == PrefixKind::VerbatimDisk; }

}  // namespace

std::vector<PathComponent> split_path_components(std::string_view path) {
  std::vector<PathComponent> components;
  PathComponent prefix;
  std::size_t at = parse_prefix(path, prefix);
  if (at > 0) components.push_back(prefix);
  // "C:x" gets no root but "C:/x" does, so the two stay different.
  if (at < path.size() && is_separator(path[at])) {
    components.push_back(PathComponent{.kind = ComponentKind::Root});
  }
  while (at < path.size()) {
    while (at < path.size() && is_separator(path[at])) ++at;
    std::size_t end = next_separator(path, at);
    std::string_view name = path.substr(at, end - at);
    // "." only counts as the very first component ("./a" is not "a").
    if (!name.empty() && !(name == "." && !components.empty())) {
      // ".." is kept as a name and not resolved, so "a/../b" is not equal to "b".
      components.push_back(PathComponent{.kind = ComponentKind::Name, .first = name});
    }
    at = end;
  }
  return components;
}

std::strong_ordering compare_components(const PathComponent& a, const PathComponent& b) {
  if (auto order = a.kind <=> b.kind; order != 0) return order;
  switch (a.kind) {
    case ComponentKind::Root:
      return std::strong_ordering::equal;
    case ComponentKind::Name:
      return compare_bytes(a.first, b.first);
    case ComponentKind::Prefix:
      break;
  }
  if (auto order = a.prefix <=> b.prefix; order != 0) return order;
  // Drive letters fold case, so "c:/x" equals "C:/x". Both drive kinds store exactly one letter,
  // so index 0 is valid.
  if (is_drive(a.prefix)) return ascii_upper(a.first[0]) <=> ascii_upper(b.first[0]);
  if (auto order = compare_bytes(a.first, b.first); order != 0) return order;
  return compare_bytes(a.second, b.second);
}

}  // namespace detail

std::strong_ordering compare_path_components(const std::filesystem::path& a,
                                             const std::filesystem::path& b) {
  std::vector<detail::PathComponent> left = detail::split_path_components(a.native());
  std::vector<detail::PathComponent> right = detail::split_path_components(b.native());
  // A path that is the beginning of another sorts first. "a/b" sorts before "a-b" because "a" is
  // less than "a-b", although the raw bytes would order them the other way.
  return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end(),
                                                detail::compare_components);
}

bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_path_components(a, b) == 0;
}

}  // namespace stationeers
