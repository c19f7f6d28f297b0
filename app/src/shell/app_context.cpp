/*
 * Copies the configuration's constants and the embedded page into one AppContext. The window
 * settings are gathered first, then the updater's and the version, and the aggregate is assembled
 * last by moving the finished pieces in. The icon is held as a span, so its pixels must outlive
 * the context.
 */
#include "shell/app_context.hpp"

#include "config/quillmoor_config.hpp"
#include "shell/window_icon.hpp"

namespace quillmoor::shell {

namespace {

WindowSettings main_window_settings() {
  namespace w = config::window;
  WindowSettings s;
  s.label = w::label;
  s.page = w::page;
  s.title = w::title;
  s.inner_size = {w::width, w::height};
  s.min_inner_size = {w::min_width, w::min_height};
  s.resizable = w::resizable;
  s.closable = w::closable;
  s.decorations = w::decorations;
  s.visible = w::visible;
  s.focus = w::focus;
  s.fullscreen = w::fullscreen;
  s.maximized = w::maximized;
  s.file_drop = w::file_drop;
  return s;
}

}  // namespace

AppContext build_app_context(AssetTable table) {
  AppConfig cfg;
  cfg.product_name = config::product_name;
  // main_window() returns the front of this list, which must therefore not be empty.
  cfg.windows.push_back(main_window_settings());
  cfg.content_security_policy = config::content_security_policy;
  // A build configured without a channel has no endpoint and no key.
  if (!config::updater::endpoint.empty()) cfg.updater.endpoints.emplace_back(config::updater::endpoint);
  cfg.updater.pubkey = config::updater::pubkey;

  AppPackageInfo package{{config::version_major, config::version_minor, config::version_patch}};

  return AppContext{
      std::move(cfg),
      std::move(package),
      WindowIcon{window_icon_size, window_icon_size, default_window_icon_rgba()},
      build_access_authority(),
      AssetProvider(std::move(table)),
  };
}

}  // namespace quillmoor::shell
