#include "asset_table/dist_layout.hpp"

#include <sodium.h>

#include <cstdint>
#include <limits>

#include "shell/asset_table.hpp"
#include "stationeers/file_io.hpp"

namespace quillmoor::asset_table {

namespace {

constexpr std::string_view expected_shape =
    "expected exactly index.html, assets/index-<hash>.js, assets/index-<hash>.css and assets/worker-<hash>.js";

bool is_hash_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// `prefix` + eight hash characters + `extension`.
bool is_hashed_name(std::string_view name, std::string_view prefix, std::string_view extension) {
  constexpr std::size_t hash_length = 8;
  if (name.size() != prefix.size() + hash_length + extension.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - extension.size()) != extension) return false;
  for (char c : name.substr(prefix.size(), hash_length)) {
    if (!is_hash_char(c)) return false;
  }
  return true;
}

stationeers::Unexpected<DistError> unreadable(const std::filesystem::path& path, std::string reason) {
  return stationeers::unexpected(DistError{UnreadablePath{path, std::move(reason)}});
}

stationeers::Unexpected<DistError> wrong_shape(std::string text) {
  return stationeers::unexpected(DistError{WrongShape{std::move(text)}});
}

// The page's own build output, read whole: no cap of a file from outside
// applies to it.
stationeers::Result<std::string, DistError> read_all(const std::filesystem::path& path) {
  auto bytes = stationeers::read_whole_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return unreadable(path, stationeers::to_string(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

std::string to_string(const DistError& error) {
  if (const auto* path = std::get_if<UnreadablePath>(&error)) {
    return "cannot read " + path->path.string() + ": " + path->reason;
  }
  return std::get<WrongShape>(error).text;
}

stationeers::Result<DistLayout, DistError> check_dist(const std::filesystem::path& dist) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(dist, ec);
  if (ec && status.type() != std::filesystem::file_type::not_found) return unreadable(dist, ec.message());
  if (!std::filesystem::is_directory(status)) {
    return wrong_shape(dist.string() + " is not a folder (build the page first)");
  }
  DistLayout layout;
  bool have_page = false, have_assets = false;
  for (const auto& entry : std::filesystem::directory_iterator(dist, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "index.html" && entry.is_regular_file()) {
      have_page = true;
    } else if (name == "assets" && entry.is_directory()) {
      have_assets = true;
    } else {
      return wrong_shape(dist.string() + ": unexpected entry " + name + " (" +
                                     std::string(expected_shape) + ")");
    }
  }
  if (ec) return unreadable(dist, ec.message());
  if (!have_page) return wrong_shape(dist.string() + ": index.html is missing");
  if (!have_assets) return wrong_shape(dist.string() + ": assets/ is missing");
  layout.page = {"/index.html", dist / "index.html"};

  int scripts = 0, styles = 0, workers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dist / "assets", ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && is_hashed_name(name, "index-", ".js")) {
      ++scripts;
      layout.script = {"/assets/" + name, entry.path()};
    } else if (entry.is_regular_file() && is_hashed_name(name, "worker-", ".js")) {
      ++workers;
      layout.worker = {"/assets/" + name, entry.path()};
    } else if (entry.is_regular_file() && is_hashed_name(name, "index-", ".css")) {
      ++styles;
      layout.style = {"/assets/" + name, entry.path()};
    } else {
      return wrong_shape(dist.string() + ": unexpected entry assets/" + name + " (" +
                                     std::string(expected_shape) + ")");
    }
  }
  if (ec) return unreadable(dist / "assets", ec.message());
  if (scripts != 1) {
    return wrong_shape(dist.string() + ": " + std::to_string(scripts) +
                                   " script bundles in assets/ (" + std::string(expected_shape) + ")");
  }
  if (styles != 1) {
    return wrong_shape(dist.string() + ": " + std::to_string(styles) + " stylesheets in assets/ (" +
                                   std::string(expected_shape) + ")");
  }
  if (workers != 1) {
    return wrong_shape(dist.string() + ": " + std::to_string(workers) + " worker scripts in assets/ (" +
                                   std::string(expected_shape) + ")");
  }

  // The page and its two files must come from one build.
  auto page = read_all(layout.page.file);
  if (!page) return stationeers::unexpected(std::move(page).error());
  for (const DistFile* file : {&layout.script, &layout.style}) {
    if (page->find("\"" + file->request_path + "\"") == std::string::npos) {
      return wrong_shape(dist.string() + ": index.html does not load " + file->request_path);
    }
  }
  // The worker is started by the script, which names it (the minifier picks the quotes).
  auto script = read_all(layout.script.file);
  if (!script) return stationeers::unexpected(std::move(script).error());
  if (script->find(layout.worker.request_path) == std::string::npos) {
    return wrong_shape(dist.string() + ": " + layout.script.request_path + " does not start " +
                                   layout.worker.request_path);
  }
  return layout;
}

std::string csp_sha256(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

std::string table_source(const std::vector<TableEntry>& entries, std::string_view script_hash) {
  std::string out =
      "// Written by the asset table generator from the page's build output; do not edit.\n"
      "#include \"shell/embedded_assets.hpp\"\n\n"
      "namespace quillmoor::shell {\n\n"
      "namespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "// " + entries[i].request_path + "\n";
    out += "const unsigned char file_" + std::to_string(i) + "[] = {";
    const std::string& stored = entries[i].stored;
    for (std::size_t b = 0; b < stored.size(); ++b) {
      if (b % 20 == 0) out += "\n   ";
      out += " " + std::to_string(static_cast<unsigned char>(stored[b])) + ",";
    }
    out += "\n};\n\n";
  }
  out += "const EmbeddedFile files[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = "file_" + std::to_string(i);
    out += "    {\"" + entries[i].request_path + "\", std::string_view(reinterpret_cast<const char*>(" + name +
           "), sizeof " + name + "), " + std::to_string(entries[i].size) + "},\n";
  }
  out += "};\n\n}  // namespace\n\n";
  out += "std::span<const EmbeddedFile> embedded_files() { return files; }\n\n";
  out += "std::string_view embedded_script_hash() { return \"" + std::string(script_hash) + "\"; }\n\n";
  out += "}  // namespace quillmoor::shell\n";
  return out;
}

stationeers::Result<std::string, DistError> generate(const std::filesystem::path& dist) {
  auto layout = check_dist(dist);
  if (!layout) return stationeers::unexpected(std::move(layout).error());
  std::vector<TableEntry> entries;
  std::string script_hash;
  for (const DistFile* file : {&layout->page, &layout->script, &layout->style, &layout->worker}) {
    auto bytes = read_all(file->file);
    if (!bytes) return stationeers::unexpected(std::move(bytes).error());
    if (file == &layout->script) script_hash = csp_sha256(*bytes);
    entries.push_back(TableEntry{file->request_path, shell::brotli_compress(*bytes), bytes->size()});
  }
  return table_source(entries, script_hash);
}

}  // namespace quillmoor::asset_table
