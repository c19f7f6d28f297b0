#pragma once

// The build-time half of the embedded page: checks that the page's build output
// has exactly the expected shape and writes the C++ table of its compressed files.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stationeers/result.hpp"

namespace quillmoor::asset_table {

struct DistFile {
  std::string request_path;  // "/assets/index-<hash>.js"
  std::filesystem::path file;
};

// index.html, one assets/index-<hash>.js, one assets/index-<hash>.css and one
// assets/worker-<hash>.js, and nothing else; the page must name the script and
// the stylesheet, and the script the worker.
struct DistLayout {
  DistFile page;
  DistFile script;
  DistFile style;
  DistFile worker;
};

// A file or folder of the build output that could not be read, and why
// ("Permission denied").
struct UnreadablePath {
  std::filesystem::path path;
  std::string reason;
};

// The build output is not of the expected shape; `text` says how.
struct WrongShape {
  std::string text;
};

using DistError = std::variant<UnreadablePath, WrongShape>;

// "cannot read <path>: <reason>", or the shape's text.
std::string to_string(const DistError& error);

stationeers::Result<DistLayout, DistError> check_dist(const std::filesystem::path& dist);

struct TableEntry {
  std::string request_path;
  std::string stored;  // Brotli
  std::size_t size = 0;
};

// "'sha256-<base64 digest>'": a content-security source for `bytes`.
std::string csp_sha256(std::string_view bytes);

// The generated C++ source that defines the embedded files and the script hash.
std::string table_source(const std::vector<TableEntry>& entries, std::string_view script_hash);

// Checks `dist`, compresses its files and returns the table's source.
stationeers::Result<std::string, DistError> generate(const std::filesystem::path& dist);

}  // namespace quillmoor::asset_table
