#pragma once

// The page's four files as the build embedded them (written into the program
// by the asset table generator from ui/dist).

#include <cstddef>
#include <span>
#include <string_view>

#include "shell/asset_table.hpp"

namespace quillmoor::shell {

struct EmbeddedFile {
  std::string_view path;    // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view stored;  // Brotli
  std::size_t size;         // decompressed
};

std::span<const EmbeddedFile> embedded_files();
// "'sha256-<base64>'" of the script bundle.
std::string_view embedded_script_hash();

// The table built from the data above.
AssetTable embedded_asset_table();

}  // namespace quillmoor::shell
