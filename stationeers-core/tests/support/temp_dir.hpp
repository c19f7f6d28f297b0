#pragma once

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace stationeers::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to path()/relative, creating the folders between.
  std::filesystem::path write_file(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The names of the entries of `folder`: what a write left beside a save.
std::set<std::string> folder_listing(const std::filesystem::path& folder);

}  // namespace stationeers::testing
