/*
 * Table-driven checks of how join_path puts two path pieces together and of how display_path turns
 * a path's raw bytes into printable text.
 */
#include "stationeers/paths.hpp"

#include <gtest/gtest.h>

namespace stationeers {
namespace {

TEST(JoinPath, InsertsOneSeparatorAndKeepsTheRightSideAsWritten) {
  struct Row {
    const char* name;
    const char* left;
    const char* right;
    const char* joined;
  };
  const Row rows[] = {
      {"plain", "/home/p", "Documents", "/home/p/Documents"},
      {"left ends in separator", "/home/p/", "Documents", "/home/p/Documents"},
      {"right keeps its slashes", "/d", "SteamLibrary/steamapps/common/Stationeers",
       "/d/SteamLibrary/steamapps/common/Stationeers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(join_path(row.left, row.right).native(), row.joined);
  }
}

TEST(DisplayPath, ReplacesInvalidBytes) {
  // The lone byte FF is never valid UTF-8, so EF BF BD (U+FFFD) takes its place; the valid pair C3
  // A9 below passes through unchanged.
  EXPECT_EQ(display_path(std::filesystem::path("/saves/W\xff.save")), "/saves/W\xEF\xBF\xBD.save");
  EXPECT_EQ(display_path(std::filesystem::path("/saves/Mars \xC3\xA9.save")), "/saves/Mars \xC3\xA9.save");
}

}  // namespace
}  // namespace stationeers
