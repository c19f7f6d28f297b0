/*
 * Keeps compressed files in a table sorted by path and decompresses one per request. The
 * constructor's sort is what find's binary search rests on, and both get and contains go through
 * find. After construction the table is only read. brotli_compress works in the opposite direction
 * and makes the stored form that get decodes.
 */
#include "shell/asset_table.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace quillmoor::shell {

std::string to_string(const AssetError& error) {
  switch (error.kind) {
    case AssetError::Kind::NotFound:
      return "no embedded file " + error.path;
    case AssetError::Kind::Corrupt:
      return "embedded file " + error.path + " does not decompress";
  }
  return {};
}

AssetProvider::AssetProvider(AssetTable table) : table_(std::move(table)) {
  std::sort(table_.entries.begin(), table_.entries.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

const AssetEntry* AssetProvider::find(std::string_view key) const {
  auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  // lower_bound gives the first path not less than the key, which may be a neighbour: with only
  // "/b" stored, a search for "/a" lands on "/b" and must count as missing.
  if (it == table_.entries.end() || it->path != key) return nullptr;
  return &*it;
}

bool AssetProvider::contains(std::string_view key) const { return find(key) != nullptr; }

stationeers::Result<std::string, AssetError> AssetProvider::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return stationeers::unexpected(AssetError{AssetError::Kind::NotFound, std::string(key)});
  // The recorded size bounds the output: a damaged entry cannot make us allocate more.
  std::string out(entry->size, '\0');
  // Goes in as the room available and comes back as the bytes written; a result shorter than the
  // recorded size is reported as corrupt too.
  std::size_t decoded = out.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(entry->stored.size(), reinterpret_cast<const std::uint8_t*>(entry->stored.data()),
                              &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
    return stationeers::unexpected(AssetError{AssetError::Kind::Corrupt, std::string(key)});
  }
  return out;
}

std::vector<std::string_view> AssetProvider::entries() const {
  std::vector<std::string_view> paths;
  paths.reserve(table_.entries.size());
  // The views point into the table's own strings, so they must not outlive the provider.
  for (const AssetEntry& e : table_.entries) paths.emplace_back(e.path);
  return paths;
}

std::vector<CspHash> AssetProvider::csp_hashes(std::string_view page) const {
  std::vector<CspHash> hashes = table_.global_hashes;
  for (const auto& [path, list] : table_.page_hashes) {
    if (path == page) hashes.insert(hashes.end(), list.begin(), list.end());
  }
  return hashes;
}

std::string brotli_compress(std::string_view bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // The bound is 0 when it does not fit a size_t.
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  // The encoder has set size to the length it really used.
  out.resize(size);
  return out;
}

}  // namespace quillmoor::shell
