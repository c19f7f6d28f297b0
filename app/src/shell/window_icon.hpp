#pragma once

// The default window icon, drawn at build time: 32 x 32 pixels of 8-bit RGBA,
// row by row from the top, every pixel opaque.

#include <span>

namespace quillmoor::shell {

inline constexpr int window_icon_size = 32;

std::span<const unsigned char> default_window_icon_rgba();

}  // namespace quillmoor::shell
