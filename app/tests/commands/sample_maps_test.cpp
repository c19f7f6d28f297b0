// The map commands through qm-invoke on the installation and saves that
// qm-sample writes: the same files the demo and the page's tests use.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "map_fixture.hpp"
#include "support/base_terrain.hpp"

namespace quillmoor {
namespace {

using nlohmann::json;
namespace st = stationeers::testing;

class SampleMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new st::TempDir();
    const auto profile = testing::write_sample_profile(*dir_);
    ASSERT_FALSE(profile.empty());
    const auto save = testing::sample_mars_save(profile);
    const json calls = json::array({
        json{{"cmd", "cmd_load_world"}, {"args", {{"savePath", save.string()}}}},
        json{{"cmd", "cmd_get_world_overlay"}},
        json{{"cmd", "cmd_get_terrain_snapshot"}},
        json{{"cmd", "cmd_get_world_overlay"}},
        json{{"cmd", "cmd_get_battery_overlay"}},
    });
    const auto run = testing::run_qm_invoke(*dir_, "USERPROFILE='" + profile.string() + "'", calls);
    replies_ = new std::vector<json>(testing::reply_lines(run.out));
    ASSERT_EQ(replies_->size(), calls.size()) << run.out << run.err;
  }
  static void TearDownTestSuite() {
    delete replies_;
    delete dir_;
  }

  // The answer of call `index`, which must have succeeded.
  static const json& answer(std::size_t index) {
    const json& reply = replies_->at(index);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 300);
    static const json none;
    return reply.contains("ok") ? reply["ok"] : none;
  }

  static st::TempDir* dir_;
  static std::vector<json>* replies_;
};

st::TempDir* SampleMaps::dir_ = nullptr;
std::vector<json>* SampleMaps::replies_ = nullptr;

TEST_F(SampleMaps, SnapshotShowsTheHillsWhereTheyStand) {
  const json& snapshot = answer(2);
  EXPECT_EQ(snapshot["world_name"], "Mars");
  EXPECT_EQ(snapshot["world_size"], 4096);
  const json& map = snapshot["heightmap"];
  ASSERT_EQ(map["width"], 512);
  ASSERT_EQ(map["height"], 512);
  ASSERT_EQ(map["heights"].size(), 512u * 512u);

  // The sample's leaves are 4 m, so a cell's height is the ground's within a leaf or two.
  const st::BaseTerrainShape shape;
  const struct {
    const char* name;
    double x, z;
  } places[] = {
      {"the central mountain", 0, 0},  {"the steep peak", 1250, -950}, {"the broad hill", -1100, 650},
      {"the crater floor", 700, 1000}, {"the plain", -300, 1700},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    const int column = static_cast<int>((place.x + 2048) / 8);
    const int row = static_cast<int>((place.z + 2048) / 8);
    const double ground = st::ground_height(shape, column * 8 - 2048 + 4, row * 8 - 2048 + 4);
    const int height = map["heights"][row * 512 + column].get<int>();
    EXPECT_NEAR(height, ground, 8.0);
  }
  // The highest cell is the ground's highest, within a leaf or two. The grid's
  // corner prune may leave a cell over a cave at the cave's floor, so the
  // lowest cell lies at most at the ground's lowest.
  double lowest = 1e9, highest = -1e9;
  for (int row = 0; row < 512; ++row) {
    for (int column = 0; column < 512; ++column) {
      const double ground = st::ground_height(shape, column * 8 - 2048 + 4, row * 8 - 2048 + 4);
      lowest = std::min(lowest, ground);
      highest = std::max(highest, ground);
    }
  }
  EXPECT_LE(map["min_y"].get<int>(), lowest + 8.0);
  EXPECT_GT(map["min_y"].get<int>(), 0);
  EXPECT_NEAR(map["max_y"].get<int>(), highest, 8.0);

  const json& regions = snapshot["deep_miner_regions"];
  EXPECT_EQ(regions["pixel_width"], 256);
  EXPECT_EQ(regions["pixel_height"], 256);
  EXPECT_TRUE(regions["png_base64"].get<std::string>().starts_with("iVBORw0KGgo"));
  std::vector<std::string> names;
  for (const json& region : regions["regions"]) names.push_back(region["display_name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"North / West", "North / East", "South / West", "South / East", "Crater"}));
}

TEST_F(SampleMaps, OverlayNamesTheOresAndTotalsThem) {
  const json& overlay = answer(3);
  std::vector<std::string> ores;
  std::vector<bool> surface;
  for (const json& vein : overlay["veins"]) {
    ores.push_back(vein["ore_name"]);
    surface.push_back(vein["is_surface"]);
  }
  EXPECT_EQ(ores,
            (std::vector<std::string>{"Iron", "Copper", "Gold", "Tin", "Iron", "Uranium", "Unknown (0xDEADBEEF)"}));
  // On the hills the second points lie in the surface layer; 180 m under the mountain they do not.
  EXPECT_TRUE(surface[0] && surface[1] && surface[2] && surface[3] && surface[6]);
  EXPECT_FALSE(surface[4]);

  const json expected_totals = json::parse(R"json([
      {"ore_name":"Iron","vein_count":2,"remaining_blocks":64,"estimated_ore":156.0},
      {"ore_name":"Tin","vein_count":1,"remaining_blocks":13,"estimated_ore":32.5},
      {"ore_name":"Copper","vein_count":1,"remaining_blocks":18,"estimated_ore":27.0},
      {"ore_name":"Uranium","vein_count":1,"remaining_blocks":12,"estimated_ore":12.0},
      {"ore_name":"Unknown (0xDEADBEEF)","vein_count":1,"remaining_blocks":10,"estimated_ore":10.0},
      {"ore_name":"Gold","vein_count":1,"remaining_blocks":0,"estimated_ore":0.0}])json");
  EXPECT_EQ(overlay["vein_summary"], expected_totals);

  // Before the snapshot the same save has no surface veins.
  for (const json& vein : answer(1)["veins"]) EXPECT_EQ(vein["is_surface"], false);
  EXPECT_EQ(answer(1)["vein_summary"], expected_totals);
}

TEST_F(SampleMaps, BatteryOverlayGivesEachBatteryItsCapacity) {
  const json& overlay = answer(4);
  std::size_t stations = 0;
  for (const json& battery : overlay["batteries"]) {
    if (battery["prefab"] == "StructureBattery") {
      ++stations;
      EXPECT_EQ(battery["power_stored"], 1500000.0);
      EXPECT_EQ(battery["capacity"], 3600000.0);
    } else {
      EXPECT_EQ(battery["prefab"], "ItemBatteryCell");
      EXPECT_EQ(battery["custom_name"], "Suit cell");
      EXPECT_EQ(battery["capacity"], 36000.0);
      EXPECT_EQ(battery["x"], 12.0);  // the suit's place, which it inherits
    }
  }
  EXPECT_EQ(stations, 8u);
  EXPECT_EQ(overlay["batteries"].size(), 9u);
  EXPECT_EQ(overlay["structures"].size(), 48u);
  EXPECT_EQ(overlay["players"][0]["custom_name"], "Ada");
}

}  // namespace
}  // namespace quillmoor
