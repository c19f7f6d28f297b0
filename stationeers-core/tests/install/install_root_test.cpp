/*
 * Checks how a path given by a user becomes an installation root, and how the Data folder below a
 * root is found. The fixture builds a small tree of good and broken installations on the real file
 * system, and the tests pass paths into that tree to resolve_install_root and streaming_data_dir.
 * A path is accepted either as the root itself or as its StreamingAssets folder, which stands two
 * levels below the root. In both forms the root must hold Data as a folder, or the answer is
 * empty.
 */
#include "stationeers/install/install_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::make_data_folder;
using testing::make_file;
using testing::make_folder;
using testing::make_install;
using testing::make_link;
using testing::TempDir;

// Folders of the cases, under one temporary folder T:
//   T/Game      a complete installation (StreamingAssets/Data exists)
//   T/Bare      StreamingAssets without Data (enough for discovery, not here)
//   T/FileData  Data is a file
//   T/Link      a link to T/Game
//   T/Elsewhere/StreamingAssets/Data, with nothing two levels up
class InstallRoot : public ::testing::Test {
 protected:
  // Game has to be made complete, because the link cases expect T/Link to resolve through it.
  // FileData gets a file where the folder belongs, so a mere existence test would wrongly accept
  // it.
  InstallRoot() {
    make_data_folder(at("Game"));
    make_install(at("Bare"));
    make_file(at("FileData") + "/rocketstation_Data/StreamingAssets/Data");
    make_link(at("Game"), at("Link"));
    make_folder(at("Elsewhere/StreamingAssets/Data"));
  }

  // Joins as plain text, so spellings such as "Game//" reach the resolver exactly as a row writes
  // them.
  std::string at(const std::string& relative) const { return dir_.path().native() + "/" + relative; }

  // GoogleTest builds a new fixture for each test, so no test sees changes another made to the
  // tree.
  TempDir dir_;
};

TEST_F(InstallRoot, ResolvesARootOrItsStreamingAssets) {
  struct Row {
    const char* name;
    std::string given;
    std::optional<std::string> root;  // nothing: resolves to nothing
  };
  const std::string game = at("Game");
  // The StreamingAssets name is matched without regard to ASCII case, and the root is then the
  // text two levels up: T/Game///rocketstation_Data/StreamingAssets gives T/Game. A root given
  // directly keeps its spelling, trailing separators included.
  const Row rows[] = {
      {"root as given", game, game},
      {"root with a trailing separator keeps it", game + "/", game + "/"},
      {"root written with repeated separators keeps them", at("Game//"), at("Game//")},
      {"root through a link keeps the link", at("Link"), at("Link")},
      {"StreamingAssets", game + "/rocketstation_Data/StreamingAssets", game},
      {"StreamingAssets with a trailing separator", game + "/rocketstation_Data/StreamingAssets/", game},
      {"StreamingAssets in upper case", game + "/rocketstation_Data/STREAMINGASSETS", game},
      {"StreamingAssets in mixed case", game + "/rocketstation_Data/streamingASSETS", game},
      {"middle folder is not tested", game + "/anything/StreamingAssets", game},
      {"StreamingAssets through a link", at("Link") + "/rocketstation_Data/StreamingAssets", at("Link")},
      {"separators before the middle folder go", at("Game///rocketstation_Data/StreamingAssets"), game},
      {"rocketstation_Data is neither", game + "/rocketstation_Data", std::nullopt},
      {"Data is neither", game + "/rocketstation_Data/StreamingAssets/Data", std::nullopt},
      {"a path ending in .. has no name", game + "/rocketstation_Data/StreamingAssets/Data/..", std::nullopt},
      {"other name of 15 bytes", game + "/rocketstation_Data/StreamingAssetz", std::nullopt},
      {"name with more bytes", game + "/rocketstation_Data/StreamingAssets2", std::nullopt},
      {"non-ASCII letters are not folded", game + "/rocketstation_Data/Streaming\xC3\x85ssets", std::nullopt},
      {"StreamingAssets without Data", at("Bare"), std::nullopt},
      {"its StreamingAssets", at("Bare") + "/rocketstation_Data/StreamingAssets", std::nullopt},
      {"Data is a file", at("FileData"), std::nullopt},
      {"Data inside the given folder is not enough", at("Elsewhere/StreamingAssets"), std::nullopt},
      {"missing folder", at("Missing"), std::nullopt},
      {"StreamingAssets of the file system root", "/StreamingAssets", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<fs::path> root = resolve_install_root(row.given);
    // Stops at the first row that differs, and prints the root found, if there was one.
    ASSERT_EQ(root.has_value(), row.root.has_value()) << (root ? root->native() : "nothing");
    if (root) {
      // Compares the native text, since fs::path equality goes by elements and would treat
      // "Game//" and "Game/" as equal.
      EXPECT_EQ(root->native(), *row.root);
    }
  }
}

TEST_F(InstallRoot, RelativePathsNeedAGrandparent) {
  // The working directory is itself an installation root, so a path whose
  // grandparent were the empty text would find one.
  testing::ScopedWorkingDirectory cwd(at("Game"));
  // One name alone has no second level to go up to.
  EXPECT_FALSE(resolve_install_root("StreamingAssets").has_value());
  EXPECT_FALSE(resolve_install_root("rocketstation_Data/StreamingAssets").has_value());
  // With "./" in front the grandparent is ".", a real path, so the same folder is now found.
  EXPECT_EQ(resolve_install_root("./rocketstation_Data/StreamingAssets"), fs::path("."));
  testing::ScopedWorkingDirectory parent(dir_.path());
  // The answer stays relative, as the input was; it is not made absolute.
  EXPECT_EQ(resolve_install_root("Game/rocketstation_Data/StreamingAssets"), fs::path("Game"));
  EXPECT_EQ(resolve_install_root("Game"), fs::path("Game"));
}

TEST_F(InstallRoot, StreamingDataDirIsTheDataFolder) {
  EXPECT_EQ(streaming_data_dir(at("Game")), fs::path(at("Game") + "/rocketstation_Data/StreamingAssets/Data"));
  // Compared as paths, so a doubled separator after the root would not matter here.
  EXPECT_EQ(streaming_data_dir(at("Game") + "/"), fs::path(at("Game") + "/rocketstation_Data/StreamingAssets/Data"));
  EXPECT_EQ(streaming_data_dir(at("Bare")), std::nullopt);
  EXPECT_EQ(streaming_data_dir(at("FileData")), std::nullopt);
}

}  // namespace
}  // namespace stationeers
