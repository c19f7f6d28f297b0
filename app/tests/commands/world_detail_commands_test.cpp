#include "commands/world_detail_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "support/piece_source.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/world_xml.hpp"

namespace quillmoor {
namespace {

namespace st = stationeers::testing;

const stationeers::EnvironmentGetter kNoEnvironment = [](std::string_view) { return std::optional<std::string>(); };

// One of each record, with the values whose JSON forms are easy to get wrong:
// escapes, NaN and infinity (null), a missing number (0.0), a tiny one (an
// exponent), a Hydration both as a vital and as damage, a Mood inside the
// damage state (ignored), a zero gas (left out of an atmosphere, kept in the
// planet's mix), room ids that sort by value with their cells (the extremes
// of 32 bits, one room writing its Grids before its RoomId), and a thing
// without a type.
const std::string kCompactWorld = st::world(
    st::all_things(
        st::thing("HumanSaveData",
                  "<ReferenceId>10</ReferenceId><PrefabName>Character</PrefabName>"
                  "<CustomName>Ada \"Q\" \\ 1</CustomName>" +
                      st::position("1.5", "2", "-3") +
                      "<OwnerSteamId>76561198000000001</OwnerSteamId><State>Alive</State>"
                      "<HealthCurrent>187.5</HealthCurrent><Oxygenation>nan</Oxygenation><Mood>0.71</Mood>"
                      "<FoodQuality>abc</FoodQuality><Nutrition>82.25</Nutrition><Hydration>61</Hydration>"
                      "<DamageState><Brute>1</Brute><Hydration>2.5</Hydration><Mood>9</Mood><Decay>1e-7</Decay>"
                      "</DamageState><DaysLived>42</DaysLived><Currency>-5</Currency>") +
        st::thing("ProgrammableChipSaveData",
                  "<ReferenceId>11</ReferenceId><PrefabName>ItemIntegratedCircuit10</PrefabName>"
                  "<SourceCode>a&#10;b&#10;c</SourceCode>") +
        st::thing("BatteryCellSaveData",
                  "<ReferenceId>12</ReferenceId><PrefabName>ItemBatteryCell</PrefabName>"
                  "<ParentReferenceId>10</ParentReferenceId><ParentSlotId>2</ParentSlotId><Quantity>1</Quantity>"
                  "<PowerStored>36000</PowerStored><HealthCurrent>inf</HealthCurrent><PipeNetworkId>7</PipeNetworkId>") +
        st::thing("", "<ReferenceId>13</ReferenceId>")) +
    st::element("Atmospheres",
                "<AtmosphereSaveData><ReferenceId>20</ReferenceId>"
                "<Position><x>12</x><y>102</y><z>-5</z></Position><Volume>8000</Volume><Energy>inf</Energy>"
                "<Oxygen>45.2</Oxygen><Nitrogen>0</Nitrogen><Pollutant>nan</Pollutant><AtmosphereType>2</AtmosphereType>"
                "<NetworkReferenceId>3</NetworkReferenceId><ThingReferenceId>0</ThingReferenceId>"
                "</AtmosphereSaveData>") +
    st::element("PlanetaryAtmosphere",
                "<GlobalGasMix><CarbonDioxide Value=\"0.95\" /><Nitrogen Value=\"0\" /></GlobalGasMix>") +
    st::element("Rooms",
                "<Room><RoomId>12</RoomId><Grids>" + st::grid(10, 20, -30) + st::grid(11, 20, -30) +
                    "</Grids></Room><Room><RoomId>abc</RoomId>" + st::grid(-2147483647 - 1, 2147483647, 0) +
                    "</Room><Room><Grids>" + st::grid(4, 0, -1) + "</Grids><RoomId>7</RoomId></Room>"));

const std::string kCompactAnswer =
    R"({"humans":[{"reference_id":"10","prefab":"Character","custom_name":"Ada \"Q\" \\ 1",)"
    R"("owner_steam_id":"76561198000000001","state":"Alive","health_current":187.5,"oxygenation":null,)"
    R"("mood":0.71,"hygiene":0.0,"food_quality":0.0,"nutrition":82.25,"hydration":61.0,"days_lived":42,)"
    R"("currency":-5,"damage":{"brute":1.0,"burn":0.0,"oxygen":0.0,"hydration":2.5,"starvation":0.0,)"
    R"("toxic":0.0,"radiation":0.0,"stun":0.0,"decay":1e-7}}],)"
    R"("chips":[{"reference_id":"11","prefab":"ItemIntegratedCircuit10","custom_name":"",)"
    R"("source_code":"a\nb\nc","line_count":3}],)"
    R"("atmospheres":[{"reference_id":"20","volume":8000.0,"energy":null,"position":[12.0,102.0,-5.0],)"
    R"("network_reference_id":"3","thing_reference_id":"0","gases":[["Oxygen",45.2],["Pollutant",null]]}],)"
    R"("things":[)"
    R"({"reference_id":"10","prefab":"Character","custom_name":"Ada \"Q\" \\ 1","xsi_type":"HumanSaveData",)"
    R"("quantity":"","parent_reference_id":"","parent_slot_id":"","position":[1.5,2.0,-3.0],)"
    R"("power_stored":null,"health_current":187.5,"pipe_network_id":""},)"
    R"({"reference_id":"11","prefab":"ItemIntegratedCircuit10","custom_name":"",)"
    R"("xsi_type":"ProgrammableChipSaveData","quantity":"","parent_reference_id":"","parent_slot_id":"",)"
    R"("position":null,"power_stored":null,"health_current":null,"pipe_network_id":""},)"
    R"({"reference_id":"12","prefab":"ItemBatteryCell","custom_name":"","xsi_type":"BatteryCellSaveData",)"
    R"("quantity":"1","parent_reference_id":"10","parent_slot_id":"2","position":null,)"
    R"("power_stored":36000.0,"health_current":null,"pipe_network_id":"7"},)"
    R"({"reference_id":"13","prefab":"","custom_name":"","xsi_type":"","quantity":"","parent_reference_id":"",)"
    R"("parent_slot_id":"","position":null,"power_stored":null,"health_current":null,"pipe_network_id":""}],)"
    R"("planetary":{"gases":[["CarbonDioxide",0.95],["Nitrogen",0.0]]},)"
    R"("rooms":[{"room_id":"7","cell_count":1,"cells":[[4,0,-1]]},)"
    R"({"room_id":"12","cell_count":2,"cells":[[10,20,-30],[11,20,-30]]},)"
    R"({"room_id":"abc","cell_count":1,"cells":[[-2147483648,2147483647,0]]}],)"
    R"("thing_type_counts":[["BatteryCellSaveData",1],["HumanSaveData",1],["ProgrammableChipSaveData",1],)"
    R"(["Unknown",1]]})";

struct DetailCase {
  std::string name;
  // The save's entries; empty: no file at all.
  std::vector<st::ZipEntry> entries;
  bool ok;
  // The whole answer, or the failure text with {save} standing for the path.
  std::string reply;
};

class WorldDetailCommand : public ::testing::TestWithParam<DetailCase> {};

TEST_P(WorldDetailCommand, AnswersTheWholeDetailOrTheReadersText) {
  const DetailCase& row = GetParam();
  st::TempDir dir;
  const std::filesystem::path save = dir.path() / "World.save";
  if (!row.entries.empty()) st::write_save_zip(save, row.entries);
  AppState state;
  const nlohmann::json args = {{"savePath", save.string()}};
  auto reply = invoke_handler(state, "cmd_load_world_detail", CommandPayload{args.dump()}, kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->ok, row.ok) << reply->body;
  std::string expected = row.reply;
  if (const auto at = expected.find("{save}"); at != std::string::npos) expected.replace(at, 6, save.string());
  if (row.ok) {
    EXPECT_EQ(reply->body, expected);
  } else {
    EXPECT_TRUE(reply->body.starts_with(expected)) << reply->body;
  }
  // The command reads the save named, never the loaded one, and loads nothing.
  EXPECT_FALSE(state.lock().world().has_value());
}

const std::string kEmptyAnswer =
    R"({"humans":[],"chips":[],"atmospheres":[],"things":[],"planetary":null,"rooms":[],"thing_type_counts":[]})";

INSTANTIATE_TEST_SUITE_P(
    Saves, WorldDetailCommand,
    ::testing::ValuesIn(std::vector<DetailCase>{
        {"CompactWorld", {{"world.xml", kCompactWorld}}, true, kCompactAnswer},
        // A planetary section without gases and rooms without counted cells
        // answer null and [].
        {"NothingToList",
         {{"world.xml", st::world(st::element("PlanetaryAtmosphere", "<GlobalGasMix><Oxygen /></GlobalGasMix>") +
                                  st::element("Rooms", "<Room><Grid>1</Grid><Grid /></Room>"
                                                       "<Room><RoomId>4</RoomId><Grid /></Room>"))}},
         true,
         kEmptyAnswer},
        {"NoWorldXml", {{"world_meta.xml", "<WorldMetaData />"}}, false, "save archive {save} does not contain world.xml"},
        {"MalformedWorldXml", {{"world.xml", "<WorldData><AllThings></WorldData>"}}, false, "malformed world.xml: "},
        {"NoSaveFile", {}, false, "could not open save archive {save}: "},
    }),
    [](const auto& info) { return info.param.name; });

// A save in the oldest shapes, with no terrain.dat: its things, humans, chips
// and the owners of its atmospheres are all there, and each room lists the
// cells its atmospheres stand at ten times the Position of.
TEST(WorldDetailAnswer, OldSaveShapesAnswerEveryRecordAndTheRoomsCells) {
  st::TempDir dir;
  const auto save = st::write_save_zip(dir.path() / "Old.save", {{"world.xml", st::old_shapes_world()}});
  const auto reply = cmd_load_world_detail(save.string());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const nlohmann::json answer = nlohmann::json::parse(*reply);
  EXPECT_EQ(answer["things"].size(), 6u);
  EXPECT_EQ(answer["humans"].size(), 1u);
  EXPECT_EQ(answer["chips"].size(), 1u);
  EXPECT_EQ(answer["rooms"], nlohmann::json::parse(R"([
      {"room_id":"1","cell_count":2,"cells":[[10,20,-30],[11,20,-30]]},
      {"room_id":"2","cell_count":1,"cells":[[-5,0,7]]}])"));
  const auto& cells = answer["rooms"][0]["cells"];
  for (const auto& air : answer["atmospheres"]) {
    SCOPED_TRACE(air.dump());
    const std::array<long, 3> cell = {std::lround(air["position"][0].get<double>() * 10),
                                      std::lround(air["position"][1].get<double>() * 10),
                                      std::lround(air["position"][2].get<double>() * 10)};
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [&](const auto& c) {
      return c == nlohmann::json(cell);
    }));
    EXPECT_TRUE(std::any_of(answer["things"].begin(), answer["things"].end(),
                            [&](const auto& thing) { return thing["reference_id"] == air["thing_reference_id"]; }));
  }
}

// The things array of an answer: what lies between its brackets.
std::string things_of(const std::string& answer) {
  const std::string open = R"("things":[)";
  const std::size_t begin = answer.find(open) + open.size();
  return answer.substr(begin, answer.find(R"(],"planetary")", begin) - begin);
}

// Many things are written in slices at once: the answer is the same text as
// each record written alone, in the readers' order, with one comma between
// them; a last slice that is not full included.
TEST(WorldDetailAnswer, ManyThingsAreJoinedInTheirOrder) {
  stationeers::WorldDetail many;
  for (int i = 0; i < 10001; ++i) {
    stationeers::ThingDetail thing;
    thing.reference_id = std::to_string(i);
    thing.prefab = i % 3 == 0 ? "StructureWall" : "ItemBatteryCell";
    thing.custom_name = i % 7 == 0 ? "say \"hi\"\n" : "";
    if (i % 2 == 0) thing.position = std::array<double, 3>{1.5 * i, -2.0, 1e-7};
    if (i % 5 == 0) thing.power_stored = static_cast<double>(i);
    many.things.push_back(std::move(thing));
  }
  std::string expected;
  for (std::size_t i = 0; i < many.things.size(); ++i) {
    stationeers::WorldDetail one;
    one.things.push_back(many.things[i]);
    auto alone = serialize_world_detail(std::move(one));
    ASSERT_TRUE(alone.has_value());
    if (i != 0) expected += ',';
    expected += things_of(*alone);
  }
  auto answer = serialize_world_detail(std::move(many));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(things_of(*answer), expected);
  EXPECT_EQ(nlohmann::json::parse(*answer)["things"].size(), 10001u);
}

// The answer of world.xml read whole and streamed, in pieces and windows down
// to single bytes: byte for byte the same.
TEST(WorldDetailAnswer, StreamedTextAnswersAsTheWholeText) {
  const auto answer = [](stationeers::Result<stationeers::WorldDetail, stationeers::WorldXmlError> detail) {
    if (!detail) return "failed: " + stationeers::to_string(detail.error());
    auto reply = serialize_world_detail(std::move(detail).value());
    return reply ? *reply : "failed: " + reply.error();
  };
  const std::string xml = st::varied_world(60);
  const std::string expected = answer(stationeers::parse_world_detail(xml));
  ASSERT_NE(expected.find(R"("planetary")"), std::string::npos) << expected.substr(0, 200);
  struct Shape {
    std::size_t window;
    std::size_t piece;
  };
  for (const Shape shape : {Shape{1, 1}, Shape{7, 7}, Shape{7, 1}, Shape{64, 7}, Shape{4096, 4096}, Shape{4096, 1}}) {
    SCOPED_TRACE("window " + std::to_string(shape.window) + ", piece " + std::to_string(shape.piece));
    st::PieceSource source(xml, shape.piece);
    EXPECT_EQ(answer(stationeers::parse_world_detail(source, shape.window)), expected);
  }

}

// Where two long texts first differ, for a failure message that does not
// print tens of megabytes.
std::string first_difference(const std::string& a, const std::string& b) {
  const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at) + ": " + a.substr(at, 80) + " / " + b.substr(at, 80);
}

// A big world with every kind of record (tens of megabytes, many slices of
// things): the command, which writes the things as they are read, answers
// byte for byte what writing the detail read whole gives; also where the
// pool has no thread but the command's own.
TEST(WorldDetailAnswer, BigWorldAnswersAsItsDetailReadWhole) {
  st::TempDir dir;
  const std::string big = st::varied_world(10'000);
  ASSERT_GT(big.size(), std::size_t{20} << 20);
  const auto save = st::write_save_zip(dir.path() / "Big.save", {{"world.xml", big}});
  auto whole = stationeers::parse_world_detail(big);
  ASSERT_TRUE(whole.has_value()) << stationeers::to_string(whole.error());
  auto expected = serialize_world_detail(std::move(whole).value());
  ASSERT_TRUE(expected.has_value()) << expected.error();

  auto reply = cmd_load_world_detail(save.string());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(*reply == *expected) << first_difference(*reply, *expected);

  tbb::task_arena alone(1);
  alone.execute([&] { reply = cmd_load_world_detail(save.string()); });
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(*reply == *expected) << first_difference(*reply, *expected);
}

// A read that fails after many things were handed on, some of them still
// being written: the answer is the reader's failure text alone.
TEST(WorldDetailAnswer, AFailureAfterManyThingsAnswersTheReadersText) {
  st::TempDir dir;
  const std::string xml = st::varied_world(400);
  std::string damaged = st::make_save_zip({{"world.xml", xml, st::ZipMethod::Stored}});
  st::corrupt_entry_data(damaged, "world.xml", xml.size() - 10);
  struct Row {
    const char* name;
    std::filesystem::path save;
  };
  const Row rows[] = {
      {"malformed at the end",
       st::write_save_zip(dir.path() / "Malformed.save", {{"world.xml", xml.substr(0, xml.size() - 20) + "</Wrong>"}})},
      {"checksum at the end", st::write_bytes(dir.path() / "Damaged.save", damaged)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = stationeers::load_world_detail(row.save);
    ASSERT_FALSE(read.has_value());
    const auto reply = cmd_load_world_detail(row.save.string());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), stationeers::to_string(read.error()));
  }
}

TEST(WorldDetailAnswer, AFailureTextPassesThroughUnchanged) {
  auto reply = serialize_world_detail(stationeers::unexpected(std::string("malformed world.xml: at 3")));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "malformed world.xml: at 3");
}

}  // namespace
}  // namespace quillmoor
