/*
 * Builds small page folders in a temporary directory and checks what check_dist and generate make
 * of them. Tests that need a build start from write_good_dist, where the page names the script and
 * the style and the script names the worker, so that one change breaks one link. check_dist gives
 * a layout or an error, and the error is either WrongShape or UnreadablePath with a text that the
 * tests compare. generate takes the same folder and gives source text, which is searched for the
 * entries, the sizes and the script's hash.
 */
#include "asset_table/dist_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quillmoor::asset_table {
namespace {

using stationeers::testing::TempDir;

// The expected request paths and messages below spell these names out, so a changed hash has to be
// changed there too.
constexpr std::string_view script_name = "index-DGrZcQHH.js";
constexpr std::string_view style_name = "index-Ls8axA0M.css";
constexpr std::string_view worker_name = "worker-Qw3_kP9z.js";

// This reference ties the script to one worker file. A script that names another worker is
// rejected, even when the set of files is right.
std::string script_starting(std::string_view worker) {
  return "new Worker(new URL(`/assets/" + std::string(worker) + "`, import.meta.url))";
}

// Loads both files by absolute /assets/ paths, the same form that the layout gives as
// request_path.
std::string page_loading(std::string_view script, std::string_view style) {
  return "<!doctype html><html><head><script type=\"module\" crossorigin src=\"/assets/" + std::string(script) +
         "\"></script><link rel=\"stylesheet\" crossorigin href=\"/assets/" + std::string(style) +
         "\"></head><body><div id=\"app\"></div></body></html>";
}

// A build output of the expected shape, then changed by each case.
void write_good_dist(const TempDir& dir) {
  dir.write_file("dist/index.html", page_loading(script_name, style_name));
  dir.write_file("dist/assets/" + std::string(script_name), script_starting(worker_name));
  dir.write_file("dist/assets/" + std::string(style_name), "p{}");
  // The length of this text matters: it is 16 bytes, the size that the Generate test expects for
  // the worker.
  dir.write_file("dist/assets/" + std::string(worker_name), "onmessage=()=>{}");
}

TEST(CheckDist, AcceptsExactlyThePageItsTwoFilesAndTheWorker) {
  TempDir dir;
  write_good_dist(dir);
  auto layout = check_dist(dir.path() / "dist");
  ASSERT_TRUE(layout) << to_string(layout.error());
  EXPECT_EQ(layout->page.request_path, "/index.html");
  EXPECT_EQ(layout->script.request_path, "/assets/index-DGrZcQHH.js");
  EXPECT_EQ(layout->style.request_path, "/assets/index-Ls8axA0M.css");
  EXPECT_EQ(layout->worker.request_path, "/assets/worker-Qw3_kP9z.js");
}

// One way to break the good folder, with the message it has to cause. The folder's own path is
// left out of the message because each test gets a different temporary directory.
struct ShapeCase {
  std::string name;
  std::function<void(const TempDir&)> damage;
  std::string error;  // after "<dist>: "
};

class CheckDistRejects : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CheckDistRejects, WithTheReason) {
  TempDir dir;
  write_good_dist(dir);
  // The good folder has to be written first, since several cases remove or overwrite one of its
  // files.
  GetParam().damage(dir);
  auto layout = check_dist(dir.path() / "dist");
  ASSERT_FALSE(layout);
  EXPECT_TRUE(std::holds_alternative<WrongShape>(layout.error()));
  EXPECT_EQ(to_string(layout.error()), (dir.path() / "dist").string() + ": " + GetParam().error);
}

// Ends the messages about unexpected or miscounted entries. Those about a missing page, a missing
// assets folder or a broken reference stop without it.
const std::string shape =
    "(expected exactly index.html, assets/index-<hash>.js, assets/index-<hash>.css and assets/worker-<hash>.js)";

// Names that fit a pattern are counted, so a second script gives "2 script bundles" and a removed
// style gives "0 stylesheets". Names that fit no pattern are unexpected entries: index-AAAA.js has
// a hash of four characters, not eight, and is therefore not counted as a second script. The last
// two cases keep the set of files right and break a reference between them.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CheckDistRejects,
    ::testing::ValuesIn(std::vector<ShapeCase>{
        {"ExtraTopLevelFile", [](const TempDir& d) { d.write_file("dist/favicon.ico", "x"); },
         "unexpected entry favicon.ico " + shape},
        {"MissingPage", [](const TempDir& d) { std::filesystem::remove(d.path() / "dist/index.html"); },
         "index.html is missing"},
        {"MissingAssets", [](const TempDir& d) { std::filesystem::remove_all(d.path() / "dist/assets"); },
         "assets/ is missing"},
        {"SecondScript", [](const TempDir& d) { d.write_file("dist/assets/index-AAAAAAAA.js", "x"); },
         "2 script bundles in assets/ " + shape},
        {"NoStylesheet",
         [](const TempDir& d) { std::filesystem::remove(d.path() / "dist/assets" / std::string(style_name)); },
         "0 stylesheets in assets/ " + shape},
        {"SplitChunk", [](const TempDir& d) { d.write_file("dist/assets/vendor-AAAAAAAA.js", "x"); },
         "unexpected entry assets/vendor-AAAAAAAA.js " + shape},
        {"ShortHash", [](const TempDir& d) { d.write_file("dist/assets/index-AAAA.js", "x"); },
         "unexpected entry assets/index-AAAA.js " + shape},
        {"SourceMap", [](const TempDir& d) { d.write_file("dist/assets/index-DGrZcQHH.js.map", "{}"); },
         "unexpected entry assets/index-DGrZcQHH.js.map " + shape},
        {"NoWorker",
         [](const TempDir& d) { std::filesystem::remove(d.path() / "dist/assets" / std::string(worker_name)); },
         "0 worker scripts in assets/ " + shape},
        {"SecondWorker", [](const TempDir& d) { d.write_file("dist/assets/worker-AAAAAAAA.js", "x"); },
         "2 worker scripts in assets/ " + shape},
        {"WorkerFromAnotherBuild",
         [](const TempDir& d) {
           // Overwrites the script under its old name. The message then names the script that was
           // read and the worker that lies in the folder, not the absent worker-XXXXXXXX.js.
           d.write_file("dist/assets/" + std::string(script_name), script_starting("worker-XXXXXXXX.js"));
         },
         "/assets/index-DGrZcQHH.js does not start /assets/worker-Qw3_kP9z.js"},
        {"PageFromAnotherBuild",
         [](const TempDir& d) { d.write_file("dist/index.html", page_loading(script_name, "index-XXXXXXXX.css")); },
         "index.html does not load /assets/index-Ls8axA0M.css"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(CheckDist, MissingFolderSaysToBuildThePage) {
  TempDir dir;
  auto layout = check_dist(dir.path() / "nowhere");
  ASSERT_FALSE(layout);
  EXPECT_THAT(to_string(layout.error()), ::testing::HasSubstr("is not a folder (build the page first)"));
}

// A part of the build output that cannot be read is named with the system's
// reason, apart from a wrong shape: the generator exits 2 for it, not 1.
TEST(CheckDist, UnreadablePartIsNamedWithTheReason) {
  // Two folders and two files, so that both listing a folder and reading a file are made to fail.
  const std::vector<std::string> parts = {"dist", "dist/assets", "dist/index.html",
                                          "dist/assets/" + std::string(script_name)};
  for (const std::string& locked : parts) {
    SCOPED_TRACE(locked);
    TempDir dir;
    write_good_dist(dir);
    // The unprivileged user that run_unprivileged runs as reaches the build
    // output, but not the part locked.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    // Locking comes after the folder is written, since nothing could be added below a locked
    // folder by an ordinary user.
    std::filesystem::permissions(dir.path() / locked, std::filesystem::perms::none);
    // Permission bits do not hold back root, so the check has to run as another user to fail even
    // when the tests run as root. The outcome comes back as text, with the kind of error as its
    // prefix.
    const std::string text = stationeers::testing::run_unprivileged([&] {
      auto layout = check_dist(dir.path() / "dist");
      if (layout) return std::string("accepted");
      return (std::holds_alternative<UnreadablePath>(layout.error()) ? "unreadable: " : "shape: ") +
             to_string(layout.error());
    });
    // The path in the message is the locked part itself, not the dist folder that was passed in.
    EXPECT_EQ(text, "unreadable: cannot read " + (dir.path() / locked).string() + ": Permission denied");
  }
}

TEST(Generate, WritesTheTableWithTheBuildsNamesAndScriptHash) {
  TempDir dir;
  write_good_dist(dir);
  auto source = generate(dir.path() / "dist");
  ASSERT_TRUE(source) << to_string(source.error());
  const std::string script = script_starting(worker_name);
  EXPECT_THAT(*source, ::testing::HasSubstr("{\"/index.html\", "));
  EXPECT_THAT(*source, ::testing::HasSubstr("{\"/assets/index-DGrZcQHH.js\", "));
  EXPECT_THAT(*source, ::testing::HasSubstr("{\"/assets/index-Ls8axA0M.css\", "));
  EXPECT_THAT(*source, ::testing::HasSubstr("{\"/assets/worker-Qw3_kP9z.js\", "));
  // The script's and the worker's own sizes.
  EXPECT_THAT(*source, ::testing::HasSubstr("sizeof file_1), " + std::to_string(script.size()) + "},"));
  // The number after sizeof is the file's plain size. Here file_1 is the script and file_3 the
  // worker.
  EXPECT_THAT(*source, ::testing::HasSubstr("sizeof file_3), 16},"));
  EXPECT_THAT(*source, ::testing::HasSubstr(csp_sha256(script)));
}

TEST(CspSha256, IsTheBase64DigestInSourceForm) {
  EXPECT_EQ(csp_sha256("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // The length is 53: two quotes, 7 characters of "sha256-" and 44 of Base64, which is what a
  // 32-byte digest takes with its padding.
  EXPECT_EQ(csp_sha256("abc").size(), 53u);
}

}  // namespace
}  // namespace quillmoor::asset_table
