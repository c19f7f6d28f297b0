#pragma once

// The access grant of window "main": the shell operations its page may call,
// by full name ("<service>.<operation>"). Everything else of the shell is
// refused. The program's own commands are not listed: the shell passes them to
// the dispatcher whenever the page comes from the program's own origin.
//
// Granted: the reading operations of the core services, events, images, menus,
// paths, resource release, tray icons, the two internal toggles (maximise and
// developer tools), the file-open dialog, restart, and the self-update service.
// Not granted, among others: every window and web-view setter, creating or
// closing windows, the message and file-save dialogs, and exiting.

#include <array>
#include <string_view>

namespace quillmoor::config {

inline constexpr std::string_view granted_window = "main";

// The services whose operations the shell knows; a name that starts with one of
// these followed by "." is a shell operation, any other name a program command.
inline constexpr std::array<std::string_view, 12> shell_services = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window", "dialog", "process", "updater",
};

inline constexpr std::array<std::string_view, 98> main_window_grant = {
    // application (8)
    "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.listen", "app.unlisten",
    // events (4)
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // images (5)
    "image.from_rgba", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus (22)
    "menu.new", "menu.default", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at",
    "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_help_menu", "menu.set_as_windows_menu", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.is_checked", "menu.set_checked", "menu.set_accelerator", "menu.set_icon",
    // paths (8)
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
    // resources (1)
    "resources.close",
    // tray icons (12)
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu", "tray.set_tooltip",
    "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path", "tray.set_icon_as_template",
    "tray.set_icon_with_as_template", "tray.set_show_menu_on_left_click",
    // web views (4)
    "webview.list", "webview.position", "webview.size", "webview.internal_toggle_devtools",
    // windows (28)
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.is_fullscreen", "window.is_minimized", "window.is_maximized",
    "window.is_focused", "window.is_decorated", "window.is_resizable", "window.is_maximizable",
    "window.is_minimizable", "window.is_closable", "window.is_visible", "window.is_enabled",
    "window.is_always_on_top", "window.title", "window.theme", "window.current_monitor",
    "window.primary_monitor", "window.monitor_from_point", "window.available_monitors",
    "window.cursor_position", "window.activity_name", "window.scene_identifier",
    "window.internal_toggle_maximize",
    // native dialogs (1 of 3)
    "dialog.open",
    // process control (1 of 2)
    "process.restart",
    // self-update (4)
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
};

}  // namespace quillmoor::config
