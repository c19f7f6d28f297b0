/*
 * Checks the lookup of embedded files, which are stored compressed and unpacked on each get. Every
 * test fills an AssetTable first and then moves it into an AssetProvider, which answers from it by
 * path. Failures come back as an error kind in the result.
 */
#include "shell/asset_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor::shell {
namespace {

// Records the length before compression, which get holds against what the decoder yields.
AssetEntry entry(std::string path, std::string_view bytes) {
  return AssetEntry{std::move(path), brotli_compress(bytes), bytes.size()};
}

TEST(AssetProvider, DecompressesEachLookupAfresh) {
  const std::string big(200'000, 'q');
  AssetTable table;
  table.entries.push_back(entry("/b.css", "p{}"));
  table.entries.push_back(entry("/a.js", big));
  const AssetProvider assets(std::move(table));
  ASSERT_TRUE(assets.get("/a.js"));
  EXPECT_EQ(*assets.get("/a.js"), big);
  EXPECT_EQ(*assets.get("/b.css"), "p{}");
  // The table was filled with /b.css first, so this also shows that the listing is in path order
  // and not in the order of insertion.
  EXPECT_EQ(assets.entries(), (std::vector<std::string_view>{"/a.js", "/b.css"}));
}

TEST(AssetProvider, UnknownKeyIsNotFound) {
  AssetTable table;
  table.entries.push_back(entry("/index.html", "<html>"));
  const AssetProvider assets(std::move(table));
  auto missing = assets.get("index.html");  // keys carry their leading "/"
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AssetError::Kind::NotFound);
  EXPECT_EQ(to_string(missing.error()), "no embedded file index.html");
  EXPECT_FALSE(assets.contains("/other.html"));
}

TEST(AssetProvider, RecordedSizeMustMatchTheDecompressedBytes) {
  struct Row {
    const char* name;
    std::size_t recorded;
  };
  // A recorded size that is too small must not let the decoder write past the
  // buffer; one that is too large must not pass either.
  const Row rows[] = {{"too small", 10}, {"too large", 5000}, {"zero", 0}};
  // The true length is 1000, so 10, 5000 and 0 are all wrong and must each give Corrupt.
  const std::string bytes(1000, 'x');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssetTable table;
    table.entries.push_back(AssetEntry{"/a.js", brotli_compress(bytes), row.recorded});
    auto got = AssetProvider(std::move(table)).get("/a.js");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, AssetError::Kind::Corrupt);
  }
}

// Global hashes come first, then those of the page. A page without its own entry still gets the
// global one, hence the size of 1.
TEST(AssetProvider, ScriptHashesForAPage) {
  AssetTable table;
  table.global_hashes.push_back(CspHash{CspHashKind::Script, "'sha256-global'"});
  table.page_hashes.push_back({"/index.html", {CspHash{CspHashKind::Script, "'sha256-page'"}}});
  const AssetProvider assets(std::move(table));
  auto for_page = assets.csp_hashes("/index.html");
  ASSERT_EQ(for_page.size(), 2u);
  EXPECT_EQ(for_page[0].source, "'sha256-global'");
  EXPECT_EQ(for_page[1].source, "'sha256-page'");
  EXPECT_EQ(assets.csp_hashes("/other.html").size(), 1u);
}

}  // namespace
}  // namespace quillmoor::shell
