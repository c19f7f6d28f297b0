#pragma once

// The application context: everything the shell is built from, made once at
// start-up from the fixed configuration and the embedded page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_grant.hpp"
#include "shell/asset_table.hpp"
#include "shell/semantic_version.hpp"

namespace quillmoor::shell {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

struct WindowSettings {
  std::string label;
  std::string page;
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool file_drop = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// What the shell reads of the configuration.
struct AppConfig {
  std::string product_name;
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  UpdaterSettings updater;  // for the self-update service
};

struct AppPackageInfo {
  SemanticVersion version;  // answered by the version service, compared with releases by the updater
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;
};

struct AppContext {
  AppConfig config;
  AppPackageInfo package;
  WindowIcon default_window_icon;
  AccessAuthority access_authority;
  AssetProvider assets;

  // The one window of the configuration.
  const WindowSettings& main_window() const { return config.windows.front(); }
};

// Moves the table into the context's asset provider; everything else comes from
// the configuration's constants. Reads no file and starts nothing.
AppContext build_app_context(AssetTable table);

}  // namespace quillmoor::shell
