#pragma once

// The embedded page: its files as the build stored them (Brotli) and the
// provider that the shell serves them from.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stationeers/result.hpp"

namespace quillmoor::shell {

// One embedded file: its request path ("/index.html"), its bytes as stored
// (Brotli) and its size once decompressed.
struct AssetEntry {
  std::string path;
  std::string stored;
  std::size_t size = 0;
};

enum class CspHashKind { Script, Style };

// A content-security source such as "'sha256-…'", computed by the build.
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string source;
};

struct AssetTable {
  std::vector<AssetEntry> entries;
  std::vector<CspHash> global_hashes;
  // Per-page lists for inline scripts, keyed by request path (none for our page).
  std::vector<std::pair<std::string, std::vector<CspHash>>> page_hashes;
};

struct AssetError {
  enum class Kind { NotFound, Corrupt };
  Kind kind = Kind::NotFound;
  std::string path;
};
std::string to_string(const AssetError& error);

// Serves the table's files; each lookup decompresses into a buffer of its own,
// so requests on any thread need no lock.
class AssetProvider {
 public:
  AssetProvider() = default;
  explicit AssetProvider(AssetTable table);

  // The file at `key` ("/index.html"), decompressed.
  stationeers::Result<std::string, AssetError> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::vector<std::string_view> entries() const;
  // The global hashes followed by the page's own.
  std::vector<CspHash> csp_hashes(std::string_view page) const;

 private:
  const AssetEntry* find(std::string_view key) const;

  AssetTable table_;  // entries sorted by path
};

// Brotli at the generator's settings; shared by the generator and test writers.
std::string brotli_compress(std::string_view bytes);

}  // namespace quillmoor::shell
