/*
 * Copies the embedded files and the script bundle's hash into one asset table.
 */
#include "shell/embedded_assets.hpp"

namespace quillmoor::shell {

AssetTable embedded_asset_table() {
  AssetTable table;
  for (const EmbeddedFile& file : embedded_files()) {
    // The bytes stay Brotli here; the size passed with them is the decompressed length, not that
    // of the stored string.
    table.entries.push_back(AssetEntry{std::string(file.path), std::string(file.stored), file.size});
  }
  table.global_hashes.push_back(CspHash{CspHashKind::Script, std::string(embedded_script_hash())});
  return table;
}

}  // namespace quillmoor::shell
