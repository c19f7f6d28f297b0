/*
 * Checks the base64 text, the height range of a grid and the whole answer of
 * cmd_get_terrain_snapshot. The snapshot tests lay out an installation under `assets_` and a save
 * that names a world, load the save, then ask for the snapshot, which takes heights from the
 * world's cluster files and regions from its definition and texture. A save has to be loaded
 * first, because the command works on the world held from that load. Answers are compared as raw
 * text where field order and number form matter, and as parsed JSON elsewhere.
 */
#include "commands/terrain_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "map_fixture.hpp"
#include "stationeers/fixtures/png_writer.hpp"

namespace quillmoor {
namespace {

using nlohmann::json;
using testing::CallReply;
using testing::MapCommandTest;
namespace st = stationeers::testing;

// The height of a cell without terrain, the smallest 32-bit integer. It is lower than any real
// height, so a plain minimum over a grid would return it unless such cells are skipped.
constexpr std::int32_t kNoData = -2147483648;

// Three bytes become four characters, and a short last group is filled up with equals signs. The
// bytes fb ff bf split into the six-bit values 62, 63, 62, 63, which gives "+/+/". The 3000 zero
// bytes make 1000 groups, hence 4000 times 'A'.
TEST(EncodeBase64, StandardAlphabetWithPadding) {
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
  } rows[] = {
      {"empty", "", ""},
      {"one byte, two equals signs", "f", "Zg=="},
      {"two bytes, one equals sign", "fo", "Zm8="},
      {"three bytes, none", "foo", "Zm9v"},
      {"the alphabet's last two characters", std::string("\xfb\xff\xbf", 3), "+/+/"},
      {"a PNG signature", std::string("\x89PNG\r\n\x1a\n", 8), "iVBORw0KGgo="},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(encode_base64(row.bytes), row.text);
  }
  // Long inputs get no line breaks.
  EXPECT_EQ(encode_base64(std::string(3000, '\0')), std::string(4000, 'A'));
}

// Without a cell that has data the range falls back to 0 and 0. The row with the single height 412
// shows that this 0 must not take part once there is data, or the minimum would come out as 0.
TEST(HeightRange, OverCellsWithDataOnly) {
  const struct {
    const char* name;
    std::vector<std::int32_t> heights;
    std::int32_t min_y, max_y;
  } rows[] = {
      {"no cells", {}, 0, 0},
      {"no cell with data", {kNoData, kNoData}, 0, 0},
      {"heights among empty cells", {kNoData, 5, kNoData, -3, kNoData}, -3, 5},
      {"one cell", {kNoData, 412}, 412, 412},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HeightRange range = height_range(row.heights);
    EXPECT_EQ(range.min_y, row.min_y);
    EXPECT_EQ(range.max_y, row.max_y);
  }
}

// A world definition whose WorldSize is not the store's, with a region set in
// the game's lenient shape, and its 2 x 1 texture.
constexpr std::string_view kMarsDefinition = R"(<?xml version="1.0"?>
<WorldSettings>
  <TerrainSettings WorldSize="8192" />-
  <DeepMinablesRegionData><RegionSet Id="MarsRegions"/></DeepMinablesRegionData >
  <RegionSet Id="MarsRegions">
    <Texture Path="Worlds/Mars/regions.png" />
    <Region Id="RegionNorthEast" R="200" G="10" B="10" />
    <Region Id="RegionSouth" R="10" G="200" B="+10" Colour="green" /> stray
  </RegionSet >
</WorldSettings >
)";

class TerrainSnapshot : public MapCommandTest {
 protected:
  // Cluster 0 spans world x and z from -2048 to -1025: a 32 m box topped at
  // 95 m over cells 12 to 15, an 8 m box topped at 7 m in cell (64, 64).
  void write_base_terrain() {
    terrain_folder();
    // Each box starts with its x, y and z corner and its edge in metres, counted from the
    // cluster's corner. With 8 m cells the first covers 96 / 8 = 12 to 127 / 8 = 15 and tops out
    // at 64 + 32 - 1 = 95; the second lies in cell 512 / 8 = 64 with its top at 0 + 8 - 1 = 7. The
    // expected heights and cell counts below follow from these numbers.
    write_cluster(0, {{96, 64, 96, 32, 255, 1}, {512, 0, 512, 8, 255, 2}});
  }
  std::filesystem::path mars_save() { return save("Base", {{"world.xml", "<WorldData/>"}}); }
};

// Goes through the failures one after another on the same state, each step getting past the check
// that stopped the one before: no world, no terrain folder, a bad world name, an unreadable
// cluster, and at last an answer.
TEST_F(TerrainSnapshot, FailuresInTheOrderOfTheChecks) {
  EXPECT_EQ(call("cmd_get_terrain_snapshot").body, "no world loaded — call cmd_load_world first");

  // A save of a world without its folder in the installation.
  load(save("Elsewhere", {}, "Vulcan"));
  const std::filesystem::path vulcan_terrain = assets_ / "Worlds" / "Vulcan" / "Terrain";
  EXPECT_EQ(call("cmd_get_terrain_snapshot").body, "Terrain folder missing: " + vulcan_terrain.string());

  // A world name that is no plain folder name is never joined into a path,
  // even where the joined path exists, and the text says so.
  st::make_folder(assets_ / "Terrain");
  // With these two folders in place, joining ".." would reach `assets_`/Terrain and "Mars/" would
  // reach the folder of Mars. The refusal therefore has to come from the name itself and not from
  // a missing folder.
  st::make_folder(assets_ / "Worlds" / "Mars" / "Terrain");
  for (const char* name : {"..", "Mars/", "/tmp", "Mars\\..", ""}) {
    SCOPED_TRACE(name);
    load(save("Sneaky", {}, name));
    EXPECT_EQ(call("cmd_get_terrain_snapshot").body, "world name `" + std::string(name) + "` is not a plain folder name");
  }

  // A cluster that does not unzip: nothing is cached, so the next call opens
  // the folder afresh and succeeds once the file is sound.
  load(mars_save());
  // The Terrain folder of Mars exists since the step above, so the call gets as far as reading
  // this cluster. write_base_terrain() later puts a sound cluster 0 in its place, and the maximum
  // of 95 proves that the new file was read.
  const auto broken = st::write_terrain_cluster(assets_, "Mars", 0, "not gzip");
  const CallReply failed = call("cmd_get_terrain_snapshot");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.body.starts_with("loading master cluster: could not gunzip " + broken.string() + ": "))
      << failed.body;
  write_base_terrain();
  const CallReply retried = call("cmd_get_terrain_snapshot");
  ASSERT_TRUE(retried.ok) << retried.body;
  EXPECT_EQ(retried.json()["heightmap"]["max_y"], 95);
}

// Stands outside the fixture because it needs a profile without an installation. Loading the save
// must still succeed, so the failure belongs to the snapshot alone; both calls share `state` and
// the same environment.
TEST(TerrainSnapshotWithoutInstall, NamesTheMissingInstallation) {
  st::TempDir dir;
  st::ProfileTree profile(dir.path() / "profile");
  const auto path = st::write_save_zip(st::saves_root(profile.documents()) / "A" / "A.save",
                                       {{"world_meta.xml", testing::world_meta_xml("Mars")}});
  AppState state;
  const auto env = profile.environment().getter();
  ASSERT_TRUE(
      invoke_handler(state, "cmd_load_world", CommandPayload{json{{"savePath", path.string()}}.dump()}, env)->ok);
  const auto reply = invoke_handler(state, "cmd_get_terrain_snapshot", CommandPayload{"{}"}, env);
  EXPECT_EQ(reply->body, "no Stationeers install discovered for this world");
}

TEST_F(TerrainSnapshot, AnswersTheGridOfAWorldOf4096MetresWithItsRegions) {
  write_base_terrain();
  st::write_world_definition(assets_, "Mars", kMarsDefinition);
  // One pixel in the colour of each region. The answer must carry the bytes of this file
  // unchanged, which is why the test keeps them to encode them itself.
  const std::string texture = st::rgba_png(2, 1, {200, 10, 10, 255, 10, 200, 10, 255});
  st::write_region_texture(assets_, "Worlds/Mars/regions.png", texture);
  load(mars_save());

  const CallReply reply = call("cmd_get_terrain_snapshot");
  ASSERT_TRUE(reply.ok) << reply.body;
  // Whole floats keep their point.
  EXPECT_TRUE(reply.body.starts_with(R"({"world_name":"Mars","world_size":4096,"heightmap":{"world_origin_x":-2048.0,)"
                                     R"("world_origin_z":-2048.0,"width":512,"height":512,"cell_meters":8.0,)"
                                     R"("min_y":7,"max_y":95,"heights":[-2147483648,)"))
      << reply.body.substr(0, 300);

  // Parsing drops the order of the fields, so the start of the body is checked as text above and
  // its end below. The world size of 4096 there is 512 cells of 8 m, not the 8192 of the
  // definition.
  const json answer = reply.json();
  const json& heights = answer["heightmap"]["heights"];
  ASSERT_EQ(heights.size(), 512u * 512u);
  std::size_t with_data = 0;
  // A comparison adds 1 or 0, so this counts the cells with data: 4 x 4 under the large box and
  // one under the small one, 17 together.
  for (const json& height : heights) with_data += height != kNoData;
  EXPECT_EQ(with_data, 17u);
  // A cell's index is its row times 512 plus its column. The first two are opposite corners of the
  // large box, and row 16 is the first one past it.
  EXPECT_EQ(heights[12 * 512 + 12], 95);
  EXPECT_EQ(heights[15 * 512 + 15], 95);
  EXPECT_EQ(heights[16 * 512 + 15], kNoData);
  EXPECT_EQ(heights[64 * 512 + 64], 7);

  // The display names are made from the ids: "Region" goes and the capitalised words are parted,
  // so RegionNorthEast reads "North / East". The blue value written as "+10" counts as 10, and the
  // regions keep the order of the definition.
  const json expected_regions = {
      {"pixel_width", 2},
      {"pixel_height", 1},
      {"png_base64", encode_base64(texture)},
      {"regions",
       {{{"id", "RegionNorthEast"}, {"display_name", "North / East"}, {"r", 200}, {"g", 10}, {"b", 10}},
        {{"id", "RegionSouth"}, {"display_name", "South"}, {"r", 10}, {"g", 200}, {"b", 10}}}},
  };
  EXPECT_EQ(answer["deep_miner_regions"], expected_regions);
  EXPECT_TRUE(reply.body.ends_with(R"(,"deep_miner_regions":{"pixel_width":2,"pixel_height":1,"png_base64":")" +
                                   encode_base64(texture) +
                                   R"(","regions":[{"id":"RegionNorthEast",)"
                                   R"("display_name":"North / East","r":200,"g":10,"b":10},{"id":"RegionSouth",)"
                                   R"("display_name":"South","r":10,"g":200,"b":10}]}})"));
}

// The folder holds no cluster and no world definition is written. The grid still has its full 512
// x 512 cells, and the range is 0 to 0 instead of the no-data value.
TEST_F(TerrainSnapshot, AWorldWithoutRegionDataAnswersNullAndAnEmptyGridZeros) {
  terrain_folder();
  load(mars_save());
  const CallReply reply = call("cmd_get_terrain_snapshot");
  ASSERT_TRUE(reply.ok) << reply.body;
  const json answer = reply.json();
  EXPECT_TRUE(answer["deep_miner_regions"].is_null());
  EXPECT_EQ(answer["heightmap"]["min_y"], 0);
  EXPECT_EQ(answer["heightmap"]["max_y"], 0);
  EXPECT_EQ(answer["heightmap"]["heights"].size(), 512u * 512u);
}

TEST_F(TerrainSnapshot, TheStoreIsKeptButTheFolderCheckedOnEveryCall) {
  write_base_terrain();
  load(mars_save());
  const CallReply first = call("cmd_get_terrain_snapshot");
  ASSERT_TRUE(first.ok) << first.body;

  // The kept store answers without reading the cluster files again.
  std::filesystem::remove(assets_ / "Worlds/Mars/Terrain/Terrain0.dat");
  EXPECT_EQ(call("cmd_get_terrain_snapshot").body, first.body);

  std::filesystem::remove_all(assets_ / "Worlds/Mars/Terrain");
  EXPECT_EQ(call("cmd_get_terrain_snapshot").body,
            "Terrain folder missing: " + (assets_ / "Worlds/Mars/Terrain").string());

  // Loading the save again keeps what came from the unchanged installation.
  terrain_folder();
  // The folder made again is empty, so reading it afresh would give a range of 0 to 0. The same
  // body as at first shows that the store outlived both the failed call and the new load.
  load(mars_save());
  EXPECT_EQ(call("cmd_get_terrain_snapshot").body, first.body);
}

// Runs the tool as a process of its own, since the record goes to its standard error. Without a
// log level the missing map leaves that stream empty; at level info it is reported there, while
// the answer holds null both times.
TEST_F(TerrainSnapshot, AMissingRegionMapIsAnInformationalRecord) {
  terrain_folder();
  const auto path = mars_save();
  const json calls = json::array({json{{"cmd", "cmd_load_world"}, {"args", {{"savePath", path.string()}}}},
                                  json{{"cmd", "cmd_get_terrain_snapshot"}}});
  const auto quiet = testing::run_qm_invoke(dir_, "-u QUILLMOOR_LOG " + profile_environment(), calls);
  EXPECT_EQ(quiet.err, "");
  const auto info =
      testing::run_qm_invoke(dir_, profile_environment() + " QUILLMOOR_LOG=info QUILLMOOR_LOG_STYLE=never", calls);
  EXPECT_EQ(testing::count_of(info.out, R"("deep_miner_regions":null)"), 1u) << info.out.substr(0, 200);
  EXPECT_NE(info.err.find("info  quillmoor_lib: no deep-miner region map for Mars: "), std::string::npos) << info.err;
}

}  // namespace
}  // namespace quillmoor
