/*
 * Turns the path of a request into a lookup key for an asset and picks the content type of the
 * answer. normalize_request_path decodes the path, asset_key brings spellings of one path to a
 * single form, and content_type_for looks at the leading bytes before it falls back on the
 * extension. The functions share no state.
 */
#include "shell/request_paths.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "stationeers/text/utf8.hpp"

namespace quillmoor::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes "A"; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, so the output is never decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// substr shortens itself to what is there, so input shorter than the prefix compares unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool iequals_prefix(std::string_view bytes, std::string_view lower_prefix) {
  if (bytes.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Documents: optional byte-order mark and white space, then a doctype or root tag.
bool looks_like_html(std::string_view bytes) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  while (!bytes.empty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n')) {
    bytes.remove_prefix(1);
  }
  return iequals_prefix(bytes, "<!doctype html") || iequals_prefix(bytes, "<html");
}

// A type and the bytes that reveal it at a fixed offset. Entries whose magic contains a zero byte
// need an explicit length, or the view would end at that byte.
struct Signature {
  std::string_view magic;
  std::size_t offset;
  std::string_view type;
};

// Binary signatures only: plain text never decides a type by content.
constexpr std::array<Signature, 13> signatures = {{
    {"\x89PNG\r\n\x1A\n", 0, "image/png"},
    {"\xFF\xD8\xFF", 0, "image/jpeg"},
    {"GIF87a", 0, "image/gif"},
    {"GIF89a", 0, "image/gif"},
    {"WEBP", 8, "image/webp"},  // behind "RIFF" and a size
    {std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
    {"%PDF-", 0, "application/pdf"},
    {"PK\x03\x04", 0, "application/zip"},
    {"\x1F\x8B", 0, "application/gzip"},
    {std::string_view("\x00" "asm", 4), 0, "application/wasm"},
    {"wOFF", 0, "font/woff"},
    {"wOF2", 0, "font/woff2"},
    {"OTTO", 0, "font/otf"},
}};

std::optional<std::string_view> sniff(std::string_view bytes) {
  if (looks_like_html(bytes)) return "text/html";
  for (const Signature& s : signatures) {
    // Also keeps substr from throwing when the offset lies past the end: the WebP entry needs 8 +
    // 4 = 12 bytes.
    if (bytes.size() < s.offset + s.magic.size()) continue;
    if (bytes.substr(s.offset, s.magic.size()) != s.magic) continue;
    if (s.type == "image/webp" && !starts_with(bytes, "RIFF")) continue;
    return s.type;
  }
  return std::nullopt;
}

// The extension of the last component: after its last "." unless that dot leads.
std::string_view extension_of(std::string_view path) {
  // Cutting at the last slash first keeps a dot in a folder name out: "v1.2/readme" has no
  // extension, and neither has ".json", while "a.tar.gz" gives "gz".
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string normalize_request_path(std::string_view request_path) {
  // One trailing slash goes, and before decoding, so an escaped "%2F" at the end stays. "/"
  // becomes empty and yields "index.html"; "/docs/" yields "docs".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string decoded = stationeers::lossy_utf8(percent_decode(request_path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') return decoded.substr(1);
  return decoded;
}

// Empty and "." parts vanish and both slashes separate, so "a//./b" and "\a\b" both give "/a/b". A
// ".." part is kept, not resolved.
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::string_view content_type_for(std::string_view request_path, std::string_view bytes) {
  std::string_view ext = extension_of(request_path);
  // SVG is text that the content check could take for HTML, so its extension decides alone. For
  // the rest content wins: "a.txt" that begins with "<html" is served as text/html.
  if (ext != "svg") {
    if (auto type = sniff(bytes)) return *type;
  }
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "txt") return "text/plain";
  // Extensions are compared in exact case, so "CSS" ends up here, as does a path without one.
  return "text/html";
}

}  // namespace quillmoor::shell
