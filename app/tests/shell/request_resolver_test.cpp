/*
 * Checks the steps from a request path to a served file: cleaning the path, forming the table key,
 * choosing an entry and naming its content type. The first two and the last are tested alone on
 * plain strings. resolve_request is tested against a table whose entries are compressed by entry,
 * so a served result also shows that the bytes were restored. A path that matches nothing gets the
 * page, while a damaged entry or a table without the page gives an error.
 */
#include "shell/request_resolver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_table.hpp"

namespace quillmoor::shell {
namespace {

constexpr std::string_view page = "<!doctype html><html><body><div id=\"app\"></div></body></html>";
// Holds a doctype inside a string literal, after other text, and still has to be served as
// text/javascript.
constexpr std::string_view script = "console.log('<!doctype html>');";
constexpr std::string_view style = "body { margin: 0 }";

// Keeps the plain size next to the compressed bytes, because the length of the stored bytes does
// not tell it.
AssetEntry entry(std::string path, std::string_view bytes) {
  return AssetEntry{std::move(path), brotli_compress(bytes), bytes.size()};
}

// The about and docs entries are there for requests that leave out ".html" or "/index.html".
AssetProvider page_assets() {
  AssetTable table;
  table.entries.push_back(entry("/index.html", page));
  table.entries.push_back(entry("/assets/index-AbCd1234.js", script));
  table.entries.push_back(entry("/assets/index-EfGh5678.css", style));
  table.entries.push_back(entry("/about.html", "<!DOCTYPE html><p>about</p>"));
  table.entries.push_back(entry("/docs/index.html", "<html><p>docs</p></html>"));
  return AssetProvider(std::move(table));
}

struct NormalizeCase {
  std::string name;
  std::string path;
  std::string expected;
};

class NormalizeRequestPath : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeRequestPath, CleansThePath) {
  EXPECT_EQ(normalize_request_path(GetParam().path), GetParam().expected);
}

// The leading slash and one trailing slash go, so "/docs//" becomes "docs/", and an empty result
// becomes index.html. Escapes are decoded to bytes before the text is made valid UTF-8: %C3%A9
// gives the two bytes of one letter, while %FF cannot stand in UTF-8 and becomes the three bytes
// of U+FFFD. An escape without two hex digits stays as written.
INSTANTIATE_TEST_SUITE_P(Paths, NormalizeRequestPath,
                         ::testing::ValuesIn(std::vector<NormalizeCase>{
                             {"Root", "/", "index.html"},
                             {"Empty", "", "index.html"},
                             {"Plain", "/assets/app.js", "assets/app.js"},
                             {"OneTrailingSlashGoes", "/docs/", "docs"},
                             {"OnlyOneTrailingSlashGoes", "/docs//", "docs/"},
                             {"PercentEscapes", "/caf%C3%A9.html", "caf\xC3\xA9.html"},
                             {"EscapedSlashDecodes", "/assets%2Fapp.js", "assets/app.js"},
                             {"NonUtf8BecomesReplacement", "/%FF.js", "\xEF\xBF\xBD.js"},
                             {"BrokenEscapeStays", "/100%zz", "100%zz"},
                             {"ShortEscapeStays", "/a%4", "a%4"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Splits at both kinds of slash, drops empty and "." components and joins the rest. A ".." is kept
// as a component and not resolved, so "../index.html" becomes "/../index.html" and does not reach
// the entry "/index.html".
TEST(AssetKey, RebuildsComponentsBehindOneSlash) {
  struct Row {
    const char* name;
    std::string_view path;
    std::string_view key;
  };
  const Row rows[] = {
      {"plain", "assets/app.js", "/assets/app.js"},
      {"backslash separates", "assets\\app.js", "/assets/app.js"},
      {"empty components go", "assets//app.js", "/assets/app.js"},
      {"dot components go", "./assets/./app.js", "/assets/app.js"},
      {"parent components stay", "../index.html", "/../index.html"},
      {"nothing", "", "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(asset_key(row.path), row.key);
  }
}

struct ResolveCase {
  std::string name;
  std::string request;
  // The entry that is expected to answer, which differs from the request where a suffix was added
  // or the page stepped in.
  std::string key;
  std::string_view content_type;
};

class ResolveRequest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveRequest, ServesTheFirstMatchingEntry) {
  const AssetProvider assets = page_assets();
  auto served = resolve_request(assets, GetParam().request);
  // Stops the test here on an error, since the lines below read the result through served.
  ASSERT_TRUE(served) << to_string(served.error());
  EXPECT_EQ(served->key, GetParam().key);
  EXPECT_EQ(served->content_type, GetParam().content_type);
  EXPECT_EQ(served->bytes, *assets.get(GetParam().key));
}

// "/docs/" is cleaned to "docs" and found as /docs/index.html. "/..%2F..%2Fetc%2Fpasswd" decodes
// to parent steps that no key in the table has, so it gets the page. The type follows the entry
// served, not the request: "/missing.js" is answered with the page and is text/html.
INSTANTIATE_TEST_SUITE_P(
    Requests, ResolveRequest,
    ::testing::ValuesIn(std::vector<ResolveCase>{
        {"Root", "/", "/index.html", "text/html"},
        {"EmptyPath", "", "/index.html", "text/html"},
        {"Page", "/index.html", "/index.html", "text/html"},
        // The bundle's text begins like a document, but only the page is sniffed as one.
        {"ScriptByExtension", "/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
        {"StylesheetByExtension", "/assets/index-EfGh5678.css", "/assets/index-EfGh5678.css", "text/css"},
        {"HtmlSuffixTried", "/about", "/about.html", "text/html"},
        {"FolderIndexTried", "/docs", "/docs/index.html", "text/html"},
        {"FolderWithSlash", "/docs/", "/docs/index.html", "text/html"},
        {"UnknownPathGetsThePage", "/nothing/here", "/index.html", "text/html"},
        {"UnknownScriptGetsThePageAsHtml", "/missing.js", "/index.html", "text/html"},
        {"EscapedSlash", "/assets%2Findex-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
        {"BackslashSeparator", "/assets\\index-EfGh5678.css", "/assets/index-EfGh5678.css", "text/css"},
        {"ParentStepsFindNothing", "/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ResolveRequest, ServesTheBundleByteForByte) {
  // The provider is a temporary that is gone after this statement, so the bytes compared below
  // must not depend on it.
  auto served = resolve_request(page_assets(), "/assets/index-AbCd1234.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, script);
}

// The page is in the table as well, so a fallback to it would show up as a success here.
TEST(ResolveRequest, DamagedEntryIsAnErrorNotThePage) {
  AssetTable table;
  table.entries.push_back(entry("/index.html", page));
  AssetEntry damaged = entry("/assets/index-AbCd1234.js", script);
  // Changes one byte in the middle and cuts off the last two, while the path stays intact. The
  // entry is therefore found, and the failure comes from decompressing it.
  damaged.stored[damaged.stored.size() / 2] ^= 0x5A;
  damaged.stored.resize(damaged.stored.size() - 2);
  table.entries.push_back(std::move(damaged));
  auto served = resolve_request(AssetProvider(std::move(table)), "/assets/index-AbCd1234.js");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().kind, AssetError::Kind::Corrupt);
  EXPECT_EQ(to_string(served.error()), "embedded file /assets/index-AbCd1234.js does not decompress");
}

// The fallback is an entry like the others. Without /index.html in the table an unmatched path
// ends in NotFound.
TEST(ResolveRequest, TableWithoutThePageFindsNothing) {
  AssetTable table;
  table.entries.push_back(entry("/assets/index-AbCd1234.js", script));
  auto served = resolve_request(AssetProvider(std::move(table)), "/elsewhere");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().kind, AssetError::Kind::NotFound);
}

struct ContentTypeCase {
  std::string name;
  std::string path;
  std::string bytes;
  std::string_view expected;
};

class ContentType : public ::testing::TestWithParam<ContentTypeCase> {};

// The bytes are looked at first and the extension decides when no signature fits, except for .svg,
// which keeps its type whatever the bytes are.
TEST_P(ContentType, FromSignatureThenExtension) {
  EXPECT_EQ(content_type_for(GetParam().path, GetParam().bytes), GetParam().expected);
}

// The length is passed because the literal holds zero bytes, and without it the string would end
// at the first one. It has to match the literal: 8 bytes of signature, 4 of length and 4 of "IHDR"
// make 16.
const std::string png_bytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const std::string ico_bytes = std::string("\0\0\1\0\1\0\x10\x10", 8);

// PNG bytes under image.dat give image/png, and a doctype in page.js gives text/html. A byte order
// mark and spaces before the tag are skipped. RIFF alone is no signature: "RIFF1234WAVE" falls
// back to the .txt extension, and "WEBP" after the first 8 bytes is needed for image/webp.
// Extensions match by exact case, and an unknown or absent one gives text/html.
INSTANTIATE_TEST_SUITE_P(
    Types, ContentType,
    ::testing::ValuesIn(std::vector<ContentTypeCase>{
        {"Html", "index.html", "<p>no doctype</p>", "text/html"},
        {"Script", "app.js", "export const a = 1;", "text/javascript"},
        {"ModuleScript", "app.mjs", "export {};", "text/javascript"},
        {"Stylesheet", "app.css", "p{}", "text/css"},
        {"Json", "data.json", "{\"a\":1}", "application/json"},
        {"Svg", "logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"SvgIsNeverSniffed", "logo.svg", png_bytes, "image/svg+xml"},
        {"Icon", "favicon.ico", ico_bytes, "image/vnd.microsoft.icon"},
        {"Text", "notes.txt", "plain words", "text/plain"},
        {"OtherExtensionIsHtml", "archive.bin", "plain words", "text/html"},
        {"NoExtensionIsHtml", "assets/readme", "plain words", "text/html"},
        {"LeadingDotIsNoExtension", ".txt", "plain words", "text/html"},
        {"ExtensionIsExact", "APP.JS", "export {};", "text/html"},
        {"PngSignatureWins", "image.dat", png_bytes, "image/png"},
        {"DocumentSignatureWins", "page.js", "<!DOCTYPE html>\n<html></html>", "text/html"},
        {"DocumentAfterByteOrderMark", "page.txt", "\xEF\xBB\xBF  <html lang=\"en\">", "text/html"},
        {"WasmSignature", "code.bin", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"RiffWithoutWebp", "sound.txt", "RIFF1234WAVEfmt ", "text/plain"},
        {"Webp", "pic.txt", "RIFF1234WEBPVP8 ", "image/webp"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillmoor::shell
