/*
 * Checks how a world's name becomes a path under the assets folder. A plain name is joined as
 * written, while a name that is empty, holds a separator or could point elsewhere gives no path.
 * The three functions that take a world name return an optional and face the same bad names, so
 * they must refuse alike.
 */
#include "stationeers/install/world_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace stationeers {
namespace {

const std::filesystem::path kAssets = "/games/Stationeers/rocketstation_Data/StreamingAssets";

TEST(WorldPaths, PlainNamesJoinUnderWorlds) {
  EXPECT_EQ(mineables_xml_path(kAssets).native(), kAssets.native() + "/Data/mineables.xml");
  EXPECT_EQ(world_folder(kAssets, "Mars").value().native(), kAssets.native() + "/Worlds/Mars");
  EXPECT_EQ(world_definition_path(kAssets, "Mars").value().native(), kAssets.native() + "/Worlds/Mars/Mars.xml");
  EXPECT_EQ(world_terrain_folder(kAssets, "Mars").value().native(), kAssets.native() + "/Worlds/Mars/Terrain");
  // Names the game allows keep their characters as written.
  EXPECT_EQ(world_folder(kAssets, "Lunar Base 2.0").value().native(), kAssets.native() + "/Worlds/Lunar Base 2.0");
}

TEST(WorldPaths, ANameThatIsNoPlainComponentHasNoFolder) {
  struct Row {
    const char* name;
    std::string world_name;
  };
  // The nul row passes its length, 6, because a string built from the literal alone would end at
  // the nul and become the acceptable name Mars.
  const Row rows[] = {
      {"empty", ""},
      {"dot", "."},
      {"parent", ".."},
      {"trailing slash", "Mars/"},
      {"absolute", "/etc"},
      {"inner slash", "Mars/../Vulcan"},
      {"backslash", "Mars\\.."},
      {"drive", "C:"},
      {"nul", std::string("Mars\0x", 6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(world_folder(kAssets, row.world_name), std::nullopt);
    EXPECT_EQ(world_definition_path(kAssets, row.world_name), std::nullopt);
    EXPECT_EQ(world_terrain_folder(kAssets, row.world_name), std::nullopt);
  }
}

}  // namespace
}  // namespace stationeers
