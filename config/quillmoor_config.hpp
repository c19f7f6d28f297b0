#pragma once

// The program's fixed configuration: identity, the one window, the page's
// security settings and the self-update channel (set when the build is
// configured, update_channel.hpp). Nothing here is read at run time; changing
// a value means building again.

#include <cstdint>
#include <string_view>

#include "config/update_channel.hpp"  // generated when the build is configured

namespace quillmoor::config {

// Identity.
inline constexpr std::string_view product_name = "Quillmoor";
inline constexpr std::uint32_t version_major = 0;
inline constexpr std::uint32_t version_minor = 1;
inline constexpr std::uint32_t version_patch = 2;
// Names the program to the desktop and the folders of the web view's data.
inline constexpr std::string_view short_name = "quillmoor";

// The one window.
namespace window {
inline constexpr std::string_view label = "main";
inline constexpr std::string_view page = "index.html";
inline constexpr std::string_view title = "Quillmoor";
inline constexpr int width = 1280;
inline constexpr int height = 800;
inline constexpr int min_width = 900;
inline constexpr int min_height = 600;
inline constexpr bool resizable = true;
inline constexpr bool closable = true;
inline constexpr bool decorations = true;
inline constexpr bool visible = true;
inline constexpr bool focus = true;
inline constexpr bool fullscreen = false;
inline constexpr bool maximized = false;
inline constexpr bool file_drop = false;  // the page handles no dropped file
}  // namespace window

// The page may load and fetch only from its own origin. The page works without
// a policy, but an embedded page that can reach any address is one script
// injection away from sending the user's save anywhere.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";

}  // namespace quillmoor::config
