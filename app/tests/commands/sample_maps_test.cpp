// The map commands through qm-invoke on the installation and saves that
// qm-sample writes: the same files the demo and the page's tests use.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "map_fixture.hpp"
#include "stationeers/fixtures/base_terrain.hpp"

namespace quillmoor {
namespace {

using nlohmann::json;
namespace st = stationeers::testing;

class SampleMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new st::TempDir();
    profile_ = new std::filesystem::path(testing::write_sample_profile(*dir_));
    ASSERT_FALSE(profile_->empty());
    const auto save = testing::sample_mars_save(*profile_);
    const json calls = json::array({
        json{{"cmd", "cmd_load_world"}, {"args", {{"savePath", save.string()}}}},
        json{{"cmd", "cmd_get_world_overlay"}},
        json{{"cmd", "cmd_get_terrain_snapshot"}},
        json{{"cmd", "cmd_get_world_overlay"}},
        json{{"cmd", "cmd_get_battery_overlay"}},
        json{{"cmd", "cmd_load_world_detail"}, {"args", {{"savePath", save.string()}}}},
    });
    replies_ = new std::vector<json>(invoke(calls));
    ASSERT_EQ(replies_->size(), calls.size());
  }
  static void TearDownTestSuite() {
    delete replies_;
    delete profile_;
    delete dir_;
  }

  // The replies of qm-invoke to `calls`, against the sample profile.
  static std::vector<json> invoke(const json& calls) {
    const auto run = testing::run_qm_invoke(*dir_, "USERPROFILE='" + profile_->string() + "'", calls);
    std::vector<json> replies = testing::reply_lines(run.out);
    EXPECT_EQ(replies.size(), calls.size()) << run.out.substr(0, 600) << run.err;
    return replies;
  }

  // The answer of call `index`, which must have succeeded.
  static const json& answer(std::size_t index) {
    const json& reply = replies_->at(index);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 300);
    static const json none;
    return reply.contains("ok") ? reply["ok"] : none;
  }

  static st::TempDir* dir_;
  static std::filesystem::path* profile_;
  static std::vector<json>* replies_;
};

st::TempDir* SampleMaps::dir_ = nullptr;
std::filesystem::path* SampleMaps::profile_ = nullptr;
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
  // A metre or two under the ground the second points lie in the surface layer; 30 m down they do not.
  EXPECT_TRUE(surface[0] && surface[1] && surface[2] && surface[3] && surface[6]);
  EXPECT_FALSE(surface[4] || surface[5]);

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

// The height of the snapshot's cell under world point (x, z).
int surface_at(const json& heightmap, double x, double z) {
  const int column = static_cast<int>(std::floor((x + 2048) / 8));
  const int row = static_cast<int>(std::floor((z + 2048) / 8));
  return heightmap["heights"][row * 512 + column].get<int>();
}

// The first human who is alive, the one the map centres on; null when none is.
const json* living_player(const json& humans_or_players) {
  for (const json& human : humans_or_players) {
    if (human["state"] == "Alive") return &human;
  }
  return nullptr;
}

double horizontal_distance(const json& vein, const json& player) {
  return std::hypot(vein["world_x"].get<double>() - player["x"].get<double>(),
                    vein["world_z"].get<double>() - player["z"].get<double>());
}

// The snapshot's cells are 8 m of 4 m leaves: the ground within them lies a
// few metres from their height.
constexpr double kGroundSlack = 6;
constexpr double kStorey = 3;

TEST_F(SampleMaps, ThingsStandOnTheGroundAndTheVeinsLieInItAroundThePlayer) {
  const json& heightmap = answer(2)["heightmap"];
  const json& overlay = answer(3);
  ASSERT_EQ(overlay["structures"].size(), 48u);
  for (const json& structure : overlay["structures"]) {
    SCOPED_TRACE(structure.dump());
    const int surface = surface_at(heightmap, structure["x"], structure["z"]);
    const bool stacks =
        structure["is_frame"] == true || structure["prefab"].get<std::string>().find("Wall") != std::string::npos;
    EXPECT_GE(structure["y"].get<double>(), surface - kGroundSlack);
    EXPECT_LE(structure["y"].get<double>(), surface + kGroundSlack + (stacks ? kStorey : 0.0));
  }
  ASSERT_FALSE(overlay["players"].empty());
  for (const json& player : overlay["players"]) {
    SCOPED_TRACE(player.dump());
    EXPECT_NEAR(player["y"].get<double>(), surface_at(heightmap, player["x"], player["z"]), kGroundSlack);
  }

  // What a human carries is where the human is.
  const json& things = answer(5)["things"];
  std::size_t carried = 0;
  for (const json& human : answer(5)["humans"]) {
    const json* place = nullptr;
    for (const json& thing : things) {
      if (thing["reference_id"] == human["reference_id"]) place = &thing["position"];
    }
    ASSERT_NE(place, nullptr);
    for (const json& thing : things) {
      if (thing["parent_reference_id"] != human["reference_id"] || thing["position"].is_null()) continue;
      EXPECT_EQ(thing["position"], *place) << thing.dump();
      ++carried;
    }
  }
  EXPECT_GT(carried, 0u);

  // Every recorded vein lies under the ground, within a player's digging and
  // 200 m of the player; some of them are mined into.
  const json* player = living_player(overlay["players"]);
  ASSERT_NE(player, nullptr);
  std::size_t mined = 0;
  for (const json& vein : overlay["veins"]) {
    SCOPED_TRACE(vein.dump());
    const int surface = surface_at(heightmap, vein["world_x"], vein["world_z"]);
    EXPECT_LE(vein["world_y"].get<int>(), surface);
    EXPECT_GE(vein["world_y"].get<int>(), surface - 50);
    EXPECT_LE(horizontal_distance(vein, *player), 200.0);
    if (vein["remaining_blocks"] < vein["total_blocks"]) ++mined;
  }
  EXPECT_GE(mined, 2u);
}

// The members of a card's fields, as edits that set each to the value the
// card shows: SetThingText of the human's own children, SetThingNestedText of
// its DamageState's.
struct CardField {
  const char* element;
  const char* member;
};
constexpr CardField kOwnFields[] = {
    {"State", "state"},         {"HealthCurrent", "health_current"}, {"Oxygenation", "oxygenation"},
    {"Nutrition", "nutrition"}, {"Hydration", "hydration"},          {"Mood", "mood"},
    {"Hygiene", "hygiene"},     {"FoodQuality", "food_quality"},     {"DaysLived", "days_lived"},
    {"Currency", "currency"},   {"OwnerSteamId", "owner_steam_id"},
};
constexpr CardField kDamageFields[] = {
    {"Brute", "brute"},           {"Burn", "burn"},   {"Oxygen", "oxygen"}, {"Hydration", "hydration"},
    {"Starvation", "starvation"}, {"Toxic", "toxic"}, {"Radiation", "radiation"}, {"Stun", "stun"},
    {"Decay", "decay"},
};

std::string value_text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string thing_text_edit(const json& id, std::string_view child, const std::string& value) {
  return R"({"kind":"SetThingText","reference_id":)" + id.dump() + R"(,"child":")" + std::string(child) +
         R"(","value":)" + json(value).dump() + "}";
}

TEST_F(SampleMaps, HealAndRefillAndARestoreMatchTheSave) {
  const json& humans = answer(5)["humans"];
  ASSERT_GE(humans.size(), 1u);
  EXPECT_EQ(humans[0]["state"], "Alive");  // the first player is the one playing
  const json* living = living_player(humans);
  ASSERT_NE(living, nullptr);
  const json& player = *living;

  // Every field of every card, set to what the card shows, matches an element of the save.
  std::string fields = "[";
  for (const json& human : humans) {
    for (const CardField& field : kOwnFields) {
      if (fields.size() > 1) fields += ',';
      fields += thing_text_edit(human["reference_id"], field.element, value_text(human[field.member]));
    }
    for (const CardField& field : kDamageFields) {
      fields += R"(,{"kind":"SetThingNestedText","reference_id":)" + human["reference_id"].dump() +
                R"(,"container":"DamageState","leaf":")" + field.element + R"(","value":)" +
                json(value_text(human["damage"][field.member])).dump() + "}";
    }
  }
  fields += "]";
  // "Heal & refill" queues these, in this order, for the player's card.
  constexpr struct {
    CardField field;
    const char* value;
  } kHeal[] = {
      {{"HealthCurrent", "health_current"}, "0"}, {{"Oxygenation", "oxygenation"}, "1"},
      {{"Nutrition", "nutrition"}, "100"},        {{"Hydration", "hydration"}, "100"},
      {{"Mood", "mood"}, "1"},                    {{"Hygiene", "hygiene"}, "1"},
      {{"FoodQuality", "food_quality"}, "0.5"},   {{"State", "state"}, "Alive"},
  };
  std::string heal = "[";
  for (const auto& [field, value] : kHeal) {
    if (heal.size() > 1) heal += ',';
    heal += thing_text_edit(player["reference_id"], field.element, value);
  }
  heal += "]";

  // The recorded vein with mined-out blocks nearest the player, a box around it.
  const json& overlay = answer(3);
  const json* placed = living_player(overlay["players"]);
  ASSERT_NE(placed, nullptr);
  const json& place = *placed;
  ASSERT_EQ(place["reference_id"], player["reference_id"]);
  const json* vein = nullptr;
  for (const json& row : overlay["veins"]) {
    if (row["remaining_blocks"] == row["total_blocks"]) continue;
    if (vein == nullptr || horizontal_distance(row, place) < horizontal_distance(*vein, place)) vein = &row;
  }
  ASSERT_NE(vein, nullptr);
  EXPECT_LE(horizontal_distance(*vein, place), 200.0);
  const int x = (*vein)["world_x"], z = (*vein)["world_z"];
  const json box = {{"xMin", x - 8}, {"xMax", x + 8}, {"zMin", z - 8}, {"zMax", z + 8}};
  const std::string restore = R"([{"kind":"RestoreOresInBox","x_min":)" + std::to_string(x - 8) +
                              R"(,"x_max":)" + std::to_string(x + 8) +
                              R"(,"y_min":-2147483648,"y_max":2147483647,"z_min":)" + std::to_string(z - 8) +
                              R"(,"z_max":)" + std::to_string(z + 8) + R"(,"allowed_ores":[)" +
                              (*vein)["ore_name"].dump() + "]}]";

  const json load = {{"cmd", "cmd_load_world"},
                     {"args", {{"savePath", testing::sample_mars_save(*profile_).string()}}}};
  const auto apply = [](const std::string& edits) {
    return json{{"cmd", "cmd_apply_edits"}, {"args", {{"edits", json::parse(edits)}}}};
  };
  const std::vector<json> replies = invoke(json::array({
      load,
      apply(fields),
      apply(heal),
      json{{"cmd", "cmd_validate_restore"}, {"args", box}},
      apply(restore),
      load,
      json{{"cmd", "cmd_load_world_detail"}, {"args", load["args"]}},
      json{{"cmd", "cmd_get_world_overlay"}},
  }));
  ASSERT_EQ(replies.size(), 8u);
  for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_TRUE(replies[i].contains("ok")) << i << replies[i].dump();

  EXPECT_EQ(replies[1]["ok"]["unmatched"], json::array());
  EXPECT_EQ(replies[1]["ok"]["things_modified"], humans.size());
  EXPECT_EQ(replies[2]["ok"]["unmatched"], json::array());
  EXPECT_EQ(replies[2]["ok"]["things_modified"], 1);
  EXPECT_TRUE(replies[3]["ok"].is_null());  // no structure stands in the box
  const int missing = (*vein)["total_blocks"].get<int>() - (*vein)["remaining_blocks"].get<int>();
  EXPECT_EQ(replies[4]["ok"]["veins_touched"], 1);
  EXPECT_EQ(replies[4]["ok"]["blocks_restored"], missing);
  EXPECT_GT(replies[4]["ok"]["voxels_refilled"].get<int>(), 0);

  const json& healed = replies[6]["ok"]["humans"][0];
  EXPECT_EQ(healed["reference_id"], player["reference_id"]);
  for (const auto& [field, value] : kHeal) {
    const json& now = healed[field.member];
    if (now.is_string()) {
      EXPECT_EQ(now, value) << field.member;
    } else {
      EXPECT_EQ(now, std::stod(value)) << field.member;
    }
  }
  EXPECT_EQ(healed["days_lived"], player["days_lived"]);
  bool restored = false;
  for (const json& row : replies[7]["ok"]["veins"]) {
    if (row["world_x"] == x && row["world_z"] == z && row["ore_name"] == (*vein)["ore_name"]) {
      EXPECT_EQ(row["remaining_blocks"], row["total_blocks"]);
      restored = true;
    }
  }
  EXPECT_TRUE(restored);
}

}  // namespace
}  // namespace quillmoor
