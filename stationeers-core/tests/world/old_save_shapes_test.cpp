// The oldest saves keep their things under Things, write a room's Grids before
// its RoomId and give their atmospheres no ReferenceId; both world readers read
// such a save whole, and agree with each other on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "stationeers/json/json_writer.hpp"
#include "stationeers/world/world_detail.hpp"
#include "stationeers/world/world_summary.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/world_xml.hpp"

namespace stationeers {
namespace {

// Absent becomes "-", so the expected lines can tell a missing number from 0.0. Whole numbers keep
// a decimal part, as in "10.0".
std::string number(std::optional<double> value) {
  if (!value) return "-";
  std::string out;
  json::write_f64(out, *value);
  return out;
}

// A position is there as a whole or not at all, so a single "-" stands for all three axes.
std::string position_text(const DetailPosition& position) {
  if (!position) return "-";
  return number((*position)[0]) + "," + number((*position)[1]) + "," + number((*position)[2]);
}

// "reference prefab custom type quantity parent slot position power health pipe", "" as "_".
std::string describe(const ThingDetail& thing) {
  std::string out;
  // The list fixes the order of the columns in the expected lines; a text moved here must move in
  // them too.
  for (const std::string& text : {thing.reference_id, thing.prefab, thing.custom_name, thing.xsi_type, thing.quantity,
                                  thing.parent_reference_id, thing.parent_slot_id}) {
    out += (text.empty() ? std::string("_") : text) + " ";
  }
  // The numbers come after the seven texts, and the pipe network closes the line without a
  // trailing space.
  return out + position_text(thing.position) + " " + number(thing.power_stored) + " " +
         number(thing.health_current) + " " + (thing.pipe_network_id.empty() ? "_" : thing.pipe_network_id);
}

std::string describe(const AtmosphereDetail& air) {
  // Only an empty reference_id is shown as "_"; the network and thing references are written as
  // they are, so an empty one would leave two spaces in a row.
  std::string out = (air.reference_id.empty() ? "_" : air.reference_id) + " " + number(air.volume) + " " +
                    number(air.energy) + " " + position_text(air.position) + " " + air.network_reference_id + " " +
                    air.thing_reference_id + " [";
  // Each gas ends in ";", so one gas gives "[Oxygen 20.5;]" and none gives "[]".
  for (const GasAmount& gas : air.gases) out += gas.name + " " + number(gas.amount) + ";";
  return out + "]";
}

std::string describe(const BatteryInfo& battery) {
  // Empty parent fields are not marked here. A battery without a parent therefore shows three
  // spaces between its prefab and its charge, which the expected lines must repeat.
  return battery.reference_id + " " + battery.prefab + " " + battery.parent_reference_id + " " +
         battery.parent_slot_id + " " + number(battery.power_stored) + " " + number(battery.x) + "," +
         number(battery.y) + "," + number(battery.z);
}

// The describe overload is chosen by the record type. Keep the overloads above this template,
// where its unqualified call can find them.
template <class Record>
std::vector<std::string> describe_all(const std::vector<Record>& records) {
  std::vector<std::string> lines;
  for (const Record& record : records) lines.push_back(describe(record));
  return lines;
}

// Turns the counts into pairs, which compare with == and keep the order in which the reader gave
// them.
std::vector<std::pair<std::string, std::int32_t>> counts(const std::vector<ThingTypeCount>& types) {
  std::vector<std::pair<std::string, std::int32_t>> out;
  for (const ThingTypeCount& type : types) out.emplace_back(type.type, type.count);
  return out;
}

// Parses the shared old-shape document anew on each call. A parse error is recorded as a failure
// and an empty detail is returned, so callers go on and must check sizes before they index.
WorldDetail old_detail() {
  auto detail = parse_world_detail(testing::old_shapes_world());
  if (!detail) ADD_FAILURE() << to_string(detail.error());
  // The value is moved out of the result, which is not used again.
  return detail ? std::move(detail).value() : WorldDetail{};
}

// The counterpart of old_detail for the summary reader, fed with the same document so that the two
// results can be compared.
WorldSummary old_summary() {
  auto summary = parse_world_summary(testing::old_shapes_world());
  if (!summary) ADD_FAILURE() << to_string(summary.error());
  return summary ? std::move(summary).value() : WorldSummary{};
}

// Highest count first, then names in byte order among the equal counts. The counts add up to 6,
// the number of things the detail is expected to list.
const std::vector<std::pair<std::string, std::int32_t>> kOldTypeCounts = {
    {"StructureSaveData", 2},   {"BatterySaveData", 1},          {"DynamicThingSaveData", 1},
    {"HumanSaveData", 1},       {"ProgrammableChipSaveData", 1},
};

TEST(OldSaveShapes, DetailReadsEveryRecordFieldByField) {
  const WorldDetail detail = old_detail();

  // The lines also fix the order of the things. 11 sits in slot 0 of 12 and 14 in slot 1 of 13;
  // neither has a position, so that column is "-".
  EXPECT_EQ(describe_all(detail.things), (std::vector<std::string>{
                                              "10 Character Ada HumanSaveData _ _ _ 1.5,2.0,-3.25 - 150.0 _",
                                              "11 ItemIntegratedCircuit10 _ ProgrammableChipSaveData _ 12 0 - - - _",
                                              "12 StructureCircuitHousing Logic StructureSaveData _ _ _ 10.0,20.0,-30.0 - - _",
                                              "13 StructureBattery _ BatterySaveData _ _ _ 4.0,5.0,6.0 1800000.0 - _",
                                              "14 ItemBatteryCell _ DynamicThingSaveData 1 13 1 - 36000.0 - _",
                                              "15 StructureFrameIron _ StructureSaveData _ _ _ 11.0,20.0,-30.0 - - _",
                                          }));

  // Guards the index on the next line, which would be out of range if no human had been read.
  ASSERT_EQ(detail.humans.size(), 1u);
  const HumanDetail& human = detail.humans[0];
  EXPECT_EQ(human.reference_id, "10");
  EXPECT_EQ(human.prefab, "Character");
  EXPECT_EQ(human.custom_name, "Ada");
  EXPECT_EQ(human.owner_steam_id, "76561198000000001");
  EXPECT_EQ(human.state, "Alive");
  EXPECT_EQ(human.health_current, 150.0);
  EXPECT_EQ(human.mood, 0.5);
  EXPECT_EQ(human.days_lived, 4);
  EXPECT_EQ(human.damage.brute, 2.0);
  EXPECT_EQ(human.oxygenation, 0.0);

  ASSERT_EQ(detail.chips.size(), 1u);
  EXPECT_EQ(detail.chips[0].reference_id, "11");
  EXPECT_EQ(detail.chips[0].prefab, "ItemIntegratedCircuit10");
  EXPECT_EQ(detail.chips[0].source_code, "move r0 1\nyield");
  // One line feed between the two instructions makes two lines.
  EXPECT_EQ(detail.chips[0].line_count, 2);

  // The leading "_" shows the missing ReferenceId. The number before the bracket is the thing the
  // atmosphere belongs to, 12 for the first and 15 for the second.
  EXPECT_EQ(describe_all(detail.atmospheres), (std::vector<std::string>{
                                                   "_ 8000.0 1500.5 1.0,2.0,-3.0 0 12 [Oxygen 20.5;]",
                                                   "_ 8000.0 1500.5 1.1,2.0,-3.0 0 15 [CarbonDioxide 3.0;]",
                                               }));
  // Each atmosphere's owner is among the things read.
  for (const AtmosphereDetail& air : detail.atmospheres) {
    SCOPED_TRACE(air.thing_reference_id);
    EXPECT_TRUE(std::any_of(detail.things.begin(), detail.things.end(),
                            [&](const ThingDetail& thing) { return thing.reference_id == air.thing_reference_id; }));
  }

  EXPECT_FALSE(detail.planetary.has_value());
  ASSERT_EQ(detail.rooms.size(), 2u);
  EXPECT_EQ(detail.rooms[0].room_id, "1");
  EXPECT_EQ(detail.rooms[0].cell_count, 2);
  // The cells keep the order of the grids, though the room's id was not yet known when they were
  // read.
  EXPECT_EQ(detail.rooms[0].cells, (std::vector<RoomCell>{{10, 20, -30}, {11, 20, -30}}));
  EXPECT_EQ(detail.rooms[1].room_id, "2");
  EXPECT_EQ(detail.rooms[1].cell_count, 1);
  EXPECT_EQ(detail.rooms[1].cells, (std::vector<RoomCell>{{-5, 0, 7}}));

  EXPECT_EQ(counts(detail.thing_type_counts), kOldTypeCounts);
}

TEST(OldSaveShapes, SummaryReadsEveryFieldFieldByField) {
  const WorldSummary summary = old_summary();
  std::vector<std::string> structures;
  // The " frame" suffix puts the answer of is_frame into the compared line, so a wrong answer for
  // one structure shows up beside its name.
  for (const StructureInfo& s : summary.structures) {
    structures.push_back(s.reference_id + " " + s.prefab + " " + number(s.x) + "," + number(s.y) + "," +
                         number(s.z) + (is_frame(s) ? " frame" : ""));
  }
  // The battery 13 is listed as a structure and again among the batteries below; the chip 11 and
  // the cell 14, which sit inside other things, are not structures.
  EXPECT_EQ(structures, (std::vector<std::string>{"12 StructureCircuitHousing 10.0,20.0,-30.0",
                                                  "13 StructureBattery 4.0,5.0,6.0",
                                                  "15 StructureFrameIron 11.0,20.0,-30.0 frame"}));
  ASSERT_EQ(summary.humans.size(), 1u);
  EXPECT_EQ(summary.humans[0].reference_id, "10");
  EXPECT_EQ(summary.humans[0].custom_name, "Ada");
  EXPECT_EQ(summary.humans[0].prefab, "Character");
  // Arrays compare the three axes in one expectation and print all of them when one differs.
  EXPECT_EQ((std::array<double, 3>{summary.humans[0].x, summary.humans[0].y, summary.humans[0].z}),
            (std::array<double, 3>{1.5, 2, -3.25}));
  // The cell has no position of its own: it takes its battery's.
  EXPECT_EQ(describe_all(summary.batteries),
            (std::vector<std::string>{"13 StructureBattery   1800000.0 4.0,5.0,6.0",
                                      "14 ItemBatteryCell 13 1 36000.0 4.0,5.0,6.0"}));
  EXPECT_EQ(counts(summary.thing_type_counts), kOldTypeCounts);
  EXPECT_EQ(summary.difficulty, "Normal");
  EXPECT_EQ(summary.world_setting, "Moon");
  EXPECT_FALSE(summary.start_condition.has_value());
  EXPECT_FALSE(summary.start_location.has_value());
  EXPECT_EQ(summary.world_seed, 1234);
  // The summary gives just the number of chips, while the detail holds the chips themselves.
  EXPECT_EQ(summary.chip_count, 1u);
}

// Compares the readers with each other instead of with fixed values, so a change that shifts both
// in the same way is caught by the two tests above, not here.
TEST(OldSaveShapes, SummaryAndDetailAgree) {
  const WorldDetail detail = old_detail();
  const WorldSummary summary = old_summary();
  EXPECT_EQ(counts(summary.thing_type_counts), counts(detail.thing_type_counts));
  std::int32_t counted = 0;
  for (const ThingTypeCount& type : summary.thing_type_counts) counted += type.count;
  // Each thing is counted under exactly one type, so the counts must add up to the number of
  // things.
  EXPECT_EQ(static_cast<std::size_t>(counted), detail.things.size());
  EXPECT_EQ(summary.chip_count, detail.chips.size());
  // Equal lengths are needed before the loop uses one index for both lists.
  ASSERT_EQ(summary.humans.size(), detail.humans.size());
  for (std::size_t i = 0; i < summary.humans.size(); ++i) {
    EXPECT_EQ(summary.humans[i].reference_id, detail.humans[i].reference_id);
  }
  // Every battery of the summary is a thing of the detail with the same charge.
  for (const BatteryInfo& battery : summary.batteries) {
    SCOPED_TRACE(battery.reference_id);
    const auto thing = std::find_if(detail.things.begin(), detail.things.end(),
                                    [&](const ThingDetail& t) { return t.reference_id == battery.reference_id; });
    // Ends the test when the battery is not found, because the next line dereferences the
    // iterator.
    ASSERT_NE(thing, detail.things.end());
    // Compares a plain number with an optional, so a thing without a charge fails as well.
    EXPECT_EQ(thing->power_stored, battery.power_stored);
  }
}

TEST(OldSaveShapes, ASaveWithoutTerrainDatReadsAsItsWorldXml) {
  testing::TempDir dir;
  // The archive holds these two entries and no terrain.dat, and loading must still succeed.
  const auto save = testing::write_save_zip(
      dir.path() / "Old.save", {{"world_meta.xml", "<WorldMetaData/>"}, {"world.xml", testing::old_shapes_world()}});
  auto detail = load_world_detail(save);
  ASSERT_TRUE(detail.has_value()) << to_string(detail.error());
  // The loaded records must equal those parsed straight from the text, so going through the
  // archive changes nothing.
  EXPECT_EQ(describe_all(detail->things), describe_all(old_detail().things));
  EXPECT_EQ(detail->rooms.size(), 2u);
  auto summary = load_world_summary(save);
  ASSERT_TRUE(summary.has_value()) << to_string(summary.error());
  EXPECT_EQ(describe_all(summary->batteries), describe_all(old_summary().batteries));
  EXPECT_EQ(summary->structures.size(), 3u);
}

}  // namespace
}  // namespace stationeers
