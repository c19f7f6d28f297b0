/*
 * Decides whether a page's call may go ahead. The configuration's grant is first expanded into a
 * map from operation name to the windows and origin kind that may use it, and decide then looks
 * calls up there. Before the lookup, the caller's origin is reduced to local or remote by exact
 * comparison, and the operation's name shows whether it needs an entry at all.
 */
#include "shell/access_grant.hpp"

#include <algorithm>

#include "commands/command_failure.hpp"
#include "config/access_grant.hpp"

namespace quillmoor::shell {

std::string origin_of(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::size_t host_start = colon + 3;
  std::size_t host_end = uri.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = uri.size();
  std::string_view authority = uri.substr(host_start, host_end - host_start);
  // Credentials never belong to the origin.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string origin(uri.substr(0, host_start));
  origin.append(authority);
  return origin;
}

OriginKind origin_kind(std::string_view origin) {
  return origin == own_origin ? OriginKind::Local : OriginKind::Remote;
}

bool is_shell_operation(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view service = name.substr(0, dot);
  return std::find(config::shell_services.begin(), config::shell_services.end(), service) !=
         config::shell_services.end();
}

Decision AccessAuthority::decide(std::string_view window, std::string_view origin,
                                 std::string_view operation) const {
  const OriginKind kind = origin_kind(origin);
  // A program command from the local origin passes without an entry; from a remote origin it goes
  // on to the lookup, where build_access_authority has put only local entries.
  if (!is_shell_operation(operation) && !check_app_commands && kind == OriginKind::Local) {
    return Decision::Allowed;
  }
  auto it = main_window_capability.find(operation);
  if (it == main_window_capability.end()) return Decision::Refused;
  for (const GrantEntry& entry : it->second) {
    bool window_matches = std::find(entry.windows.begin(), entry.windows.end(), window) != entry.windows.end();
    if (window_matches && entry.origin == kind) return Decision::Allowed;
  }
  return Decision::Refused;
}

AccessAuthority build_access_authority() {
  AccessAuthority authority;
  for (std::string_view name : config::main_window_grant) {
    // The first use of a name creates its list, so a name granted twice merely gets a second,
    // equal entry.
    authority.main_window_capability[std::string(name)].push_back(
        GrantEntry{{std::string(config::granted_window)}, OriginKind::Local});
  }
  return authority;
}

std::string refusal_text(std::string_view operation) { return failure::to_string(failure::NotAllowed{operation}); }

std::string not_found_text(std::string_view operation) { return failure::to_string(failure::NotFound{operation}); }

}  // namespace quillmoor::shell
