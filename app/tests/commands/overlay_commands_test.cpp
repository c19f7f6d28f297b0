/*
 * Tests the answers of the two map commands, one for the world overlay and one for the battery
 * overlay. A few helpers that build totals and rows are checked directly; the other tests write a
 * save archive, load it into the fixture's shared state and compare the reply. kWorldXml,
 * kMineablesXml and terrain_dat() are the common input, and the expected tables repeat their
 * numbers, so a change there has to be carried through. Both commands need a loaded world, and
 * taking the terrain snapshot first changes what the world overlay says about surface veins.
 */
#include "commands/overlay_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "commands/map_rows.hpp"
#include "map_fixture.hpp"
#include "stationeers/ores/mineables.hpp"
#include "support/terrain_writer.hpp"

namespace quillmoor {
namespace {

using nlohmann::json;
using testing::CallReply;
using testing::MapCommandTest;
namespace st = stationeers::testing;

// Dust is added before Copper and both end at 0.0, so finding Copper first shows that ties are
// ordered by name and not by insertion. Gold at 8.0 stays behind Iron, whose two additions make
// 18.0.
TEST(OreTotals, SortedByEstimateWithTiesInNameOrder) {
  OreTotals totals;
  totals.add("Iron", 10, 15.0);
  totals.add("Dust", 5, 0.0);
  totals.add("Gold", 4, 8.0);
  totals.add("Iron", 4294967295u, 3.0);  // the block count wraps as a 32-bit sum
  totals.add("Copper", 0, 0.0);
  // Collecting consumes the totals, hence the move; they are not to be used afterwards.
  const std::vector<VeinSummaryRow> rows = std::move(totals).collect_vein_summary_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].ore_name, "Iron");
  EXPECT_EQ(rows[0].vein_count, 2u);
  // 10 + 4294967295 is 4294967305, and less 2^32 that leaves 9.
  EXPECT_EQ(rows[0].remaining_blocks, 9u);
  EXPECT_EQ(rows[0].estimated_ore, 18.0);
  EXPECT_EQ(rows[1].ore_name, "Gold");
  EXPECT_EQ(rows[2].ore_name, "Copper");
  EXPECT_EQ(rows[3].ore_name, "Dust");
}

TEST(CollectBatteryRows, OnlyPositionedBatteriesUpToTheShorterList) {
  // Three batteries face two capacities, so the pairing by index has to stop after the second.
  std::vector<stationeers::BatteryInfo> batteries(3);
  batteries[0].reference_id = "placed";
  batteries[0].x = 1.0;
  batteries[0].y = 2.0;
  batteries[0].z = 3.0;
  batteries[1].reference_id = "held";
  // Copied after the coordinates are set, so this battery is positioned and nothing but the
  // shorter capacity list can leave it out.
  batteries[2] = batteries[0];
  batteries[2].reference_id = "beyond the capacities";
  const std::vector<double> capacities = {10.0, 20.0};
  const std::vector<BatteryRow> rows = collect_battery_rows(batteries, capacities);
  ASSERT_EQ(rows.size(), 1u);
  // A row points into the caller's vector instead of holding a copy, so the batteries must outlive
  // the rows and must not be reallocated.
  EXPECT_EQ(rows[0].battery, &batteries[0]);
  EXPECT_EQ(rows[0].capacity, 10.0);
}

// Structures (a frame among them), a player, and batteries: one placed, one
// in the player's hands, one with no position to inherit; the two custom
// cells share one capacity, the largest charge of their prefab.
constexpr std::string_view kWorldXml = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <DifficultySetting Id="Normal" />-
  <AllThings>
    <ThingSaveData xsi:type="StructureSaveData"><ReferenceId>10</ReferenceId><PrefabName>StructureFrameIron</PrefabName>
      <WorldPosition><x>1.5</x><y>2</y><z>-3.25</z></WorldPosition></ThingSaveData >
    <ThingSaveData xsi:type="StructureSaveData"><ReferenceId>11</ReferenceId><PrefabName>StructureBattery</PrefabName>
      <WorldPosition><x>4</x><y>5</y><z>6</z></WorldPosition><PowerStored>1800000</PowerStored></ThingSaveData>
    <ThingSaveData xsi:type="HumanSaveData"><ReferenceId>20</ReferenceId><PrefabName>Character</PrefabName>
      <CustomName>Ada</CustomName><WorldPosition><x>-7</x><y>8</y><z>9.5</z></WorldPosition>
      <State>Dead</State><DamageState><State>Ignored</State></DamageState></ThingSaveData>
    <ThingSaveData xsi:type="BatteryCellSaveData"><ReferenceId>21</ReferenceId><PrefabName>ItemBatteryCell</PrefabName>
      <CustomName>Hand cell</CustomName><ParentReferenceId>20</ParentReferenceId><ParentSlotId>1</ParentSlotId>
      <PowerStored>12000</PowerStored></ThingSaveData>
    <ThingSaveData xsi:type="DynamicThingSaveData"><ReferenceId>30</ReferenceId><PrefabName>ItemCustomCell</PrefabName>
      <WorldPosition><x>0</x><y>0</y><z>0</z></WorldPosition><PowerStored>100</PowerStored></ThingSaveData>
    <ThingSaveData xsi:type="DynamicThingSaveData"><ReferenceId>31</ReferenceId><PrefabName>ItemCustomCell</PrefabName>
      <ParentReferenceId>999</ParentReferenceId><PowerStored>500</PowerStored></ThingSaveData>
  </AllThings>
</WorldData>
)";

// The installation's catalogue: one built-in vein redefined, two of its own.
constexpr std::string_view kMineablesXml = R"(<?xml version="1.0"?>
<MineablesData>
  <OreVeins>
    <OreVein Id="IronSurface" Type="Iron" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />-
    <OreVein Id="TestGold" Type="Gold" MinDropQuantity="2" MaxDropQuantity="2" />
    <OreVein Id="TestDust" Type="Dust" MinDropQuantity="0" MaxDropQuantity="0" />
  </OreVeins >
</MineablesData>
)";

// Makes count blocks in a line along the first coordinate, the first `present` of them flagged 1
// and the rest 0. blocks(12, 10) therefore yields a vein that is reported with 12 total and 10
// remaining blocks. The coordinate starts at 120 and is narrowed to eight bits, so a count above
// 136 would wrap past 255.
std::vector<st::BlockSpec> blocks(int count, int present) {
  std::vector<st::BlockSpec> list;
  for (int i = 0; i < count; ++i) {
    list.push_back({static_cast<std::uint8_t>(120 + i), 127, 127, 0, static_cast<std::uint8_t>(i < present)});
  }
  return list;
}

// World x or z of voxel v of the 4096 m base terrain.
constexpr std::int16_t world(int v) { return static_cast<std::int16_t>(v - 2048); }

// In file order. The second points lie in the surface cell of the base
// terrain below (veins 1, 3 and 4), in its rock cell (2), west of the world
// (5), and past its east edge (6), whose cluster index wraps round to the
// surface cell.
std::string terrain_dat() {
  using stationeers::mineable_id;
  // The first point of each vein is the position the overlay reports; the second is the one looked
  // up in the base terrain. They differ on purpose, so a mix-up of the two shows. world(100) is
  // 100 - 2048 = -1948, -2049 lies one voxel west of the lowest coordinate, and world(4196) is
  // 2148, which still fits 16 bits.
  const std::vector<st::VeinSpec> veins = {
      {{world(100), 60, world(100)}, {world(100), 70, world(100)}, mineable_id("IronSurface"), blocks(12, 10)},
      {{world(260), 61, world(260)}, {world(260), 70, world(260)}, mineable_id("TestGold"), blocks(4, 4)},
      {{-1, 62, 1}, {world(100), 70, world(100)}, mineable_id("TestDust"), blocks(5, 5)},
      {{2, -63, 3}, {world(100), 70, world(100)}, mineable_id("CopperSurface"), blocks(3, 0)},
      {{4, 64, 5}, {-2049, 70, world(100)}, 0xDEADBEEF, blocks(2, 2)},
      {{6, 65, 7}, {world(100 + 4096), 70, world(100)}, mineable_id("IronSurface"), blocks(2, 2)},
  };
  return st::terrain_dat(12, st::leaf_node(0, 0), veins);
}

class WorldOverlay : public MapCommandTest {
 protected:
  // Prepares the installation on disk before a test loads anything. The base terrain is merely
  // written here; is_surface stays false until the snapshot command has opened it.
  void SetUp() override {
    terrain_folder();
    // A surface cell around voxel (100, 70, 100) and a rock cell around (260, 70, 260).
    write_cluster(0, {{96, 64, 96, 32, 255, 1}, {256, 64, 256, 32, 255, 2}});
    // The drop ranges in the answers come from this catalogue, so a test that wants another one
    // has to overwrite it before its load.
    write_mineables(kMineablesXml);
  }
  // Writes the archive and returns its path without loading it, so a test can act before the load
  // or load it more than once.
  std::filesystem::path full_save() {
    return save("Base", {{"world.xml", std::string(kWorldXml)}, {"terrain.dat", terrain_dat()}});
  }
};

// Runs without a snapshot, so the veins come from terrain.dat and the catalogue alone. Values are
// compared on the parsed reply, while member order is checked on the raw text, since the parsed
// objects do not keep it.
TEST_F(WorldOverlay, VeinsWithTheirOresTotalsStructuresAndPlayers) {
  load(full_save());
  const CallReply reply = call("cmd_get_world_overlay");
  ASSERT_TRUE(reply.ok) << reply.body;
  const json answer = reply.json();

  // Rows follow the order of terrain.dat, unsorted. Iron shows the redefined drops 1 to 3 from the
  // installation, Copper the built-in 1 to 1, and the unknown id gets its hexadecimal value as a
  // name and drops of 1 to 1.
  const struct {
    const char* ore;
    std::int32_t x, y, z;
    std::uint32_t total, remaining, min_drop, max_drop;
  } veins[] = {
      {"Iron", -1948, 60, -1948, 12, 10, 1, 3},
      {"Gold", -1788, 61, -1788, 4, 4, 2, 2},
      {"Dust", -1, 62, 1, 5, 5, 0, 0},
      {"Copper", 2, -63, 3, 3, 0, 1, 1},
      {"Unknown (0xDEADBEEF)", 4, 64, 5, 2, 2, 1, 1},
      {"Iron", 6, 65, 7, 2, 2, 1, 3},
  };
  // A fatal check, because the loop below indexes the answer by the expected table's length.
  ASSERT_EQ(answer["veins"].size(), std::size(veins));
  for (std::size_t i = 0; i < std::size(veins); ++i) {
    SCOPED_TRACE(i);
    const json& row = answer["veins"][i];
    EXPECT_EQ(row["ore_name"], veins[i].ore);
    EXPECT_EQ(row["world_x"], veins[i].x);
    EXPECT_EQ(row["world_y"], veins[i].y);
    EXPECT_EQ(row["world_z"], veins[i].z);
    EXPECT_EQ(row["total_blocks"], veins[i].total);
    EXPECT_EQ(row["remaining_blocks"], veins[i].remaining);
    EXPECT_EQ(row["min_drop"], veins[i].min_drop);
    EXPECT_EQ(row["max_drop"], veins[i].max_drop);
    // Holds for a vein with all its blocks left, like Gold, as well as for Copper with none: being
    // recorded in the save is enough.
    EXPECT_EQ(row["is_touched"], true);
    EXPECT_EQ(row["is_surface"], false) << "no base terrain is loaded before the snapshot";
  }
  EXPECT_TRUE(reply.body.starts_with(R"({"veins":[{"world_x":-1948,"world_y":60,"world_z":-1948,"ore_name":"Iron",)"
                                     R"("is_surface":false,"is_touched":true,"total_blocks":12,"remaining_blocks":10,)"
                                     R"("min_drop":1,"max_drop":3},)"));

  // Ties at 0.0 come in ore-name order.
  const json expected_summary = json::parse(R"json([
      {"ore_name":"Iron","vein_count":2,"remaining_blocks":12,"estimated_ore":18.0},
      {"ore_name":"Gold","vein_count":1,"remaining_blocks":4,"estimated_ore":8.0},
      {"ore_name":"Unknown (0xDEADBEEF)","vein_count":1,"remaining_blocks":2,"estimated_ore":2.0},
      {"ore_name":"Copper","vein_count":1,"remaining_blocks":0,"estimated_ore":0.0},
      {"ore_name":"Dust","vein_count":1,"remaining_blocks":5,"estimated_ore":0.0}])json");
  // Iron joins two veins, 10 + 2 = 12 blocks, at 1.5 ore each, the mean of 1 and 2, which gives
  // 18.0; the maximum of 3 does not enter the mean. Gold has equal bounds and counts 4 * 2 = 8.0.
  // Array order matters in this comparison, member order does not.
  EXPECT_EQ(answer["vein_summary"], expected_summary);
  // The parsed comparison would accept 18 for 18.0, so the decimal form is looked for in the text
  // itself.
  EXPECT_NE(reply.body.find(R"("estimated_ore":18.0})"), std::string::npos);

  // Reference ids are strings in the answer though they are digits in the XML, and y, written as 2
  // in the save, comes back as a double.
  EXPECT_EQ(answer["structures"], json::parse(R"([
      {"reference_id":"10","prefab":"StructureFrameIron","x":1.5,"y":2.0,"z":-3.25,"is_frame":true},
      {"reference_id":"11","prefab":"StructureBattery","x":4.0,"y":5.0,"z":6.0,"is_frame":false}])"));
  // The state is the one directly under the player's element; the nested State inside DamageState
  // must not replace it.
  EXPECT_EQ(answer["players"], json::parse(R"([{"reference_id":"20","custom_name":"Ada","x":-7.0,"y":8.0,"z":9.5,"state":"Dead"}])"));
  EXPECT_TRUE(reply.body.ends_with(R"("players":[{"reference_id":"20","custom_name":"Ada","x":-7.0,"y":8.0,"z":9.5,"state":"Dead"}],)"
                                   R"("vein_summary":[{"ore_name":"Iron","vein_count":2,"remaining_blocks":12,)"
                                   R"("estimated_ore":18.0},{"ore_name":"Gold","vein_count":1,"remaining_blocks":4,)"
                                   R"json("estimated_ore":8.0},{"ore_name":"Unknown (0xDEADBEEF)","vein_count":1,)json"
                                   R"("remaining_blocks":2,"estimated_ore":2.0},{"ore_name":"Copper","vein_count":1,)"
                                   R"("remaining_blocks":0,"estimated_ore":0.0},{"ore_name":"Dust","vein_count":1,)"
                                   R"("remaining_blocks":5,"estimated_ore":0.0}],"save_has_terrain":true})"));
}

// A save without terrain.dat has recorded no veins and loses nothing else,
// also once the base terrain is open.
TEST_F(WorldOverlay, SaveWithoutTerrainDatAnswersNoVeinsAndEverythingElse) {
  const auto path = save("NoTerrain", {{"world.xml", std::string(kWorldXml)}});
  load(path);
  // The order of the two passes matters: the snapshot stays in the shared state, so the pass
  // without it has to come first.
  for (const bool with_snapshot : {false, true}) {
    SCOPED_TRACE(with_snapshot ? "after the snapshot" : "before the snapshot");
    if (with_snapshot) {
      ASSERT_TRUE(call("cmd_get_terrain_snapshot").ok);
    }
    const CallReply reply = call("cmd_get_world_overlay");
    ASSERT_TRUE(reply.ok) << reply.body;
    // The whole text is compared, and it is the same in both passes, because an open base terrain
    // adds no veins of its own.
    EXPECT_EQ(reply.body,
              R"({"veins":[],"structures":[)"
              R"({"reference_id":"10","prefab":"StructureFrameIron","x":1.5,"y":2.0,"z":-3.25,"is_frame":true},)"
              R"({"reference_id":"11","prefab":"StructureBattery","x":4.0,"y":5.0,"z":6.0,"is_frame":false}],)"
              R"("players":[{"reference_id":"20","custom_name":"Ada","x":-7.0,"y":8.0,"z":9.5,"state":"Dead"}],)"
              R"("vein_summary":[],"save_has_terrain":false})");
  }
}

// The third vein decides which point is used: its reported position is (-1, 62, 1), yet it counts
// as surface because its second point is in the surface cell. Points outside the world must answer
// false instead of failing the call.
TEST_F(WorldOverlay, SurfaceFromTheBaseTerrainAtTheSecondPointOnceTheSnapshotIsTaken) {
  load(full_save());
  ASSERT_TRUE(call("cmd_get_terrain_snapshot").ok);
  const json veins = call("cmd_get_world_overlay").json()["veins"];
  std::vector<bool> surface;
  for (const json& vein : veins) surface.push_back(vein["is_surface"].get<bool>());
  // Surface cell; rock cell; surface cell; surface cell; west of the world;
  // east of it, where the cluster index would wrap round to the surface cell.
  EXPECT_EQ(surface, (std::vector<bool>{true, false, true, true, false, false}));
}

TEST_F(WorldOverlay, FailuresWithTheTerrainBeforeWorldXml) {
  // Checked before the first load of this test. The battery overlay words the same condition
  // differently, so the two texts are not interchangeable.
  EXPECT_EQ(call("cmd_get_world_overlay").body, "no world loaded — call cmd_load_world first");

  // "{save}" stands for the save's path; `whole` texts are compared whole,
  // others by their beginning.
  const struct {
    // Serves as the trace label and also as the name of the save that is written, so it has to be
    // usable as a file name and differ between rows.
    const char* name;
    std::vector<st::ZipEntry> entries;
    std::string expected;
    bool whole;
  } rows[] = {
      {"no terrain.dat is no fault of its own",
       {{"world.xml", "<WorldData><AllThings></WorldData>"}},
       "reading world.xml: malformed world.xml: ",
       false},
      {"terrain.dat there but broken",
       {{"world.xml", std::string(kWorldXml)}, {"terrain.dat", terrain_dat().substr(0, 20)}},
       "reading terrain.dat: terrain.dat ",
       false},
      {"both faulty",
       {{"world.xml", "<WorldData>"}, {"terrain.dat", "\x01"}},
       "reading terrain.dat: terrain.dat ",
       false},
      {"no world.xml",
       {{"terrain.dat", terrain_dat()}},
       "reading world.xml: save archive {save} does not contain world.xml",
       true},
      {"world.xml malformed",
       {{"world.xml", "<WorldData><AllThings></WorldData>"}, {"terrain.dat", terrain_dat()}},
       "reading world.xml: malformed world.xml: ",
       false},
  };
  // Each row replaces the loaded world of the row before. The row with both files faulty settles
  // the order: the terrain error is the one that is reported.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = save(row.name, row.entries);
    load(path);
    std::string expected = row.expected;
    // The path is known only once the save is written, so it is put in here; 6 is the length of
    // "{save}".
    if (auto at = expected.find("{save}"); at != std::string::npos) expected.replace(at, 6, path.string());
    const std::string text = call("cmd_get_world_overlay").body;
    if (row.whole) {
      EXPECT_EQ(text, expected);
    } else {
      // What follows the prefix is detail about the particular fault, and the table does not pin
      // it down.
      EXPECT_TRUE(text.starts_with(expected)) << text;
    }
  }
}

TEST_F(WorldOverlay, ALoadBetweenThePhasesEndsTheCall) {
  const auto base = full_save();
  const auto other = save("Other", {{"world.xml", std::string(kWorldXml)}, {"terrain.dat", terrain_dat()}});
  load(base);
  const struct {
    const char* name;
    std::filesystem::path loaded_meanwhile;
  } rows[] = {{"another save", other}, {"the same save again", base}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Calls the command directly, since the hook that runs between its two phases cannot be given
    // through the fixture's call(). The load in the hook changes the same state the command is
    // working on, so its second phase finds a different world.
    const CommandResult result = cmd_get_world_overlay(state_, [&] { load(row.loaded_meanwhile); });
    // A failed result converts to false, and error() may be read only then, hence the fatal check.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "world unloaded mid-call");
  }
  // Without a load in between, the same call answers.
  EXPECT_TRUE(cmd_get_world_overlay(state_, [] {}));
}

TEST_F(WorldOverlay, EmptySaveAnswersEmptyLists) {
  // This terrain.dat is valid but holds no veins. save_has_terrain still answers true, so the flag
  // tells that the file is there, not that it has anything in it.
  load(save("Empty", {{"world.xml", "<WorldData/>"}, {"terrain.dat", st::terrain_dat(1, st::leaf_node(0, 0))}}));
  EXPECT_EQ(call("cmd_get_world_overlay").body,
            R"({"veins":[],"structures":[],"players":[],"vein_summary":[],"save_has_terrain":true})");
  EXPECT_EQ(call("cmd_get_battery_overlay").body, R"({"batteries":[],"structures":[],"players":[]})");
}

// The repeated Id attribute makes the document ill-formed XML, so the whole catalogue is rejected,
// not just the one vein. The file replaces the one SetUp wrote.
TEST_F(WorldOverlay, AMalformedCatalogueFallsBackOncePerLoadedSave) {
  write_mineables("<MineablesData><OreVeins><OreVein Id=\"IronSurface\" Id=\"x\"/></OreVeins></MineablesData>");
  const auto path = full_save();
  const json load_call = {{"cmd", "cmd_load_world"}, {"args", {{"savePath", path.string()}}}};
  const json overlay_call = {{"cmd", "cmd_get_world_overlay"}};
  // One run takes all five calls: two loads of the same save and three overlays. The log settings
  // are passed in because the test searches the error output for the literal warning.
  const auto run =
      testing::run_qm_invoke(dir_, profile_environment() + " QUILLMOOR_LOG=warn QUILLMOOR_LOG_STYLE=never",
                             json::array({load_call, overlay_call, overlay_call, load_call, overlay_call}));
  // A single warning for the whole run, although the catalogue is needed by three overlay calls
  // and the save is loaded twice.
  EXPECT_EQ(testing::count_of(run.err, "warning quillmoor_lib: falling back to builtin ore catalog ("), 1u) << run.err;
  // The built-in catalogue: its own drops for IronSurface, and no TestGold.
  EXPECT_EQ(testing::count_of(run.out, R"("ore_name":"Iron","is_surface":false,"is_touched":true,"total_blocks":12,)"
                                       R"("remaining_blocks":10,"min_drop":1,"max_drop":1})"),
            3u);
  // TestGold and TestDust are unknown to the built-in catalogue and join 0xDEADBEEF. Each name
  // occurs once among the veins and once in the totals, so one answer has 6 and three have 18.
  EXPECT_EQ(testing::count_of(run.out, "Unknown (0x"),
            3u * (3 + 3));  // rows and totals of three unknown ids, three calls
}

// Adds no terrain or catalogue of its own: the battery overlay is answered from world.xml alone.
class BatteryOverlay : public MapCommandTest {};

TEST_F(BatteryOverlay, PositionedBatteriesWithTheirCapacities) {
  load(save("Base", {{"world.xml", std::string(kWorldXml)}}));
  const CallReply reply = call("cmd_get_battery_overlay");
  ASSERT_TRUE(reply.ok) << reply.body;
  const json answer = reply.json();
  // Battery 21 has no position and takes (-7, 8, 9.5) from the player carrying it. Battery 31
  // names a parent that does not exist and is left out, yet its charge of 500 still sets the
  // capacity of cell 30, which holds 100.
  EXPECT_EQ(answer["batteries"], json::parse(R"([
      {"reference_id":"11","prefab":"StructureBattery","custom_name":"","parent_reference_id":"","parent_slot_id":"",
       "power_stored":1800000.0,"capacity":3600000.0,"x":4.0,"y":5.0,"z":6.0},
      {"reference_id":"21","prefab":"ItemBatteryCell","custom_name":"Hand cell","parent_reference_id":"20",
       "parent_slot_id":"1","power_stored":12000.0,"capacity":36000.0,"x":-7.0,"y":8.0,"z":9.5},
      {"reference_id":"30","prefab":"ItemCustomCell","custom_name":"","parent_reference_id":"","parent_slot_id":"",
       "power_stored":100.0,"capacity":500.0,"x":0.0,"y":0.0,"z":0.0}])"));
  EXPECT_EQ(answer["structures"].size(), 2u);
  EXPECT_EQ(answer["players"].size(), 1u);
  EXPECT_TRUE(reply.body.starts_with(R"({"batteries":[{"reference_id":"11","prefab":"StructureBattery",)"
                                     R"("custom_name":"","parent_reference_id":"","parent_slot_id":"",)"
                                     R"("power_stored":1800000.0,"capacity":3600000.0,"x":4.0,"y":5.0,"z":6.0},)"));
}

// Covers the life of the summary: none after a failed read, filled by the next call that succeeds,
// then kept.
TEST_F(BatteryOverlay, FailuresAndAFailedReadLeavesTheSummaryToBeReadAgain) {
  EXPECT_EQ(call("cmd_get_battery_overlay").body, "no world loaded");

  // world.xml that does not read at load leaves the save without summary.
  const auto path = save("Base", {{"world.xml", "<WorldData><AllThings></WorldData>"}});
  load(path);
  EXPECT_TRUE(call("cmd_get_battery_overlay").body.starts_with("failed to read world.xml: malformed world.xml: "));
  // Overwrites the archive at the same path without loading it again, so the next call can succeed
  // only by reading the file anew.
  save("Base", {{"world.xml", std::string(kWorldXml)}});
  const CallReply reply = call("cmd_get_battery_overlay");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.json()["batteries"].size(), 3u);

  // From then on the cached summary answers, whatever the file holds now.
  save("Base", {});
  // The archive has no entries by now, so an equal answer cannot have come from it.
  EXPECT_EQ(call("cmd_get_battery_overlay").body, reply.body);
}

TEST(StructureRows, NonFiniteCoordinatesAreNull) {
  // JSON has no form for NaN or infinity, so both must become null to keep the answer readable,
  // while negative zero is an ordinary number and keeps its sign.
  stationeers::StructureInfo structure{"1", "StructureWall", std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(), -0.0};
  // The writer appends to this string, and the object has to be ended before the text is complete
  // enough to compare.
  std::string out;
  stationeers::json::JsonObject object(out);
  write_structures_field(object, {structure});
  stationeers::json::end_json_object(object);
  EXPECT_EQ(out, R"({"structures":[{"reference_id":"1","prefab":"StructureWall","x":null,"y":null,"z":-0.0,)"
                 R"("is_frame":false}]})");
}

}  // namespace
}  // namespace quillmoor
