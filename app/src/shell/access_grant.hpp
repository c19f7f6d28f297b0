#pragma once

// Which of the shell's operations a page may call: a fixed grant for window
// "main" and the program's own origin, consulted on every call of the page.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::shell {

// The origin of the embedded page: scheme and host of the custom protocol.
inline constexpr std::string_view own_scheme = "quillmoor";
inline constexpr std::string_view own_host = "localhost";
inline constexpr std::string_view own_origin = "quillmoor://localhost";

enum class OriginKind { Local, Remote };

// "scheme://host[:port]" of an address; "" when it has none.
std::string origin_of(std::string_view uri);
OriginKind origin_kind(std::string_view origin);

// A shell operation is "<service>.<operation>" of one of the shell's services;
// any other name is one of the program's commands.
bool is_shell_operation(std::string_view name);

struct GrantEntry {
  std::vector<std::string> windows;  // window labels, matched exactly
  OriginKind origin = OriginKind::Local;
};

enum class Decision { Allowed, Refused };

struct AccessAuthority {
  // Full operation name -> its entries.
  std::map<std::string, std::vector<GrantEntry>, std::less<>> main_window_capability;
  // False: the program defines no permissions for its own commands.
  bool check_app_commands = false;

  // May the page of window `window`, loaded from `origin`, call `operation`?
  Decision decide(std::string_view window, std::string_view origin, std::string_view operation) const;
};

// The grant of the configuration: the 98 operations for window "main", local origin.
AccessAuthority build_access_authority();

// The failure of a refused call.
std::string refusal_text(std::string_view operation);
// The failure of an allowed call that nothing answers.
std::string not_found_text(std::string_view operation);

}  // namespace quillmoor::shell
