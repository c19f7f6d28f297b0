/*
 * Checks the WorldSummary drawn from world.xml: the settings, the seed, and the lists of
 * structures, humans and batteries with their counts. Most tests build a small world with the
 * shared XML writers, parse it in memory and compare fields; tables cover which lists a thing
 * lands in, how a battery takes its position from its containers, and which forms of a setting
 * count. Later tests read the same kind of text from a save archive or through a source that hands
 * it out in pieces. Those use the parse of the whole text as their reference, in values and in
 * errors, so the in-memory tests are the base the streamed ones rest on.
 */
#include "stationeers/world/world_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "support/piece_source.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/world_reader_cases.hpp"
#include "support/world_xml.hpp"
#include "world/world_xml_stream.hpp"  // the window a load starts with

namespace stationeers {
namespace {

// The writers of world.xml and the cases shared with the other reader's tests.
using namespace testing;

// Unwraps the result for tests whose document must be accepted. Tests of failures call
// parse_world_summary directly, because they need the error.
WorldSummary summary_of(std::string_view xml) { return parsed_or_failure(parse_world_summary(xml)); }

// ---------------------------------------------------------------------------
// A world with a little of everything, read whole.

TEST(WorldSummary, ReadsEveryListOfARealisticWorld) {
  // The battery cell 300 names 400 as its parent, and 400 comes later in the document, so the
  // cell's position cannot be settled until later things have been read. The chip 500 has a
  // position but no prefab, so it is counted without joining a list.
  const std::string xml = world(
      "<DifficultySetting Id=\"Normal\" />"
      "<WorldSetting Id=\"Mars2\" />"
      "<StartCondition Id=\"DefaultStart\" />"
      "<StartLocation Id=\"Location1\" />"
      "<WorldSeed>-1234567</WorldSeed>" +
      all_things(
          thing("StructureSaveData", element("ReferenceId", "100") + element("PrefabName", "StructureFrameIron") +
                                         position("1.5", "2", "-3.25")) +
          thing("HumanSaveData", element("ReferenceId", "200") + element("PrefabName", "Character") +
                                     element("CustomName", "Ada") + position("10", "20", "30")) +
          thing("DynamicThingSaveData", element("ReferenceId", "300") + element("PrefabName", "ItemBatteryCell") +
                                            element("CustomName", "spare") +
                                            element("ParentReferenceId", "400") +
                                            element("ParentSlotId", "2") + element("PowerStored", "18000")) +
          thing("BatterySaveData", element("ReferenceId", "400") + element("PrefabName", "StructureBattery") +
                                       element("PowerStored", "3600000") + position("7", "8", "9")) +
          thing("ProgrammableChipSaveData", element("ReferenceId", "500") + position("0", "0", "0")) +
          thing("StructureSaveData", element("ReferenceId", "600") + element("PrefabName", "StructureWall") +
                                         position("4", "5", "6"))));

  const WorldSummary summary = summary_of(xml);

  EXPECT_EQ(summary.difficulty, "Normal");
  EXPECT_EQ(summary.world_setting, "Mars2");
  EXPECT_EQ(summary.start_condition, "DefaultStart");
  EXPECT_EQ(summary.start_location, "Location1");
  EXPECT_EQ(summary.world_seed, -1234567);
  EXPECT_EQ(summary.chip_count, 1u);

  // The battery that is also a structure appears in both lists, in end order.
  ASSERT_EQ(summary.structures.size(), 3u);
  // The type is not what puts a thing here: 400 is a BatterySaveData and is listed because its
  // prefab starts with "Structure" and it has a position.
  EXPECT_EQ(summary.structures[0].reference_id, "100");
  EXPECT_EQ(summary.structures[0].prefab, "StructureFrameIron");
  // Exact comparison is fine, since 1.5, 2 and -3.25 have exact binary forms.
  EXPECT_EQ(summary.structures[0].x, 1.5);
  EXPECT_EQ(summary.structures[0].y, 2.0);
  EXPECT_EQ(summary.structures[0].z, -3.25);
  EXPECT_TRUE(is_frame(summary.structures[0]));
  EXPECT_EQ(summary.structures[1].reference_id, "400");
  EXPECT_EQ(summary.structures[2].reference_id, "600");
  EXPECT_FALSE(is_frame(summary.structures[2]));

  // The sizes are asserted and not merely expected, because the lines after them index into the
  // lists.
  ASSERT_EQ(summary.humans.size(), 1u);
  EXPECT_EQ(summary.humans[0].reference_id, "200");
  EXPECT_EQ(summary.humans[0].custom_name, "Ada");
  EXPECT_EQ(summary.humans[0].prefab, "Character");
  EXPECT_EQ(summary.humans[0].x, 10.0);
  EXPECT_EQ(summary.humans[0].y, 20.0);
  EXPECT_EQ(summary.humans[0].z, 30.0);

  ASSERT_EQ(summary.batteries.size(), 2u);
  const BatteryInfo& cell = summary.batteries[0];
  // The fields come joined in the order id, prefab, custom name, parent id, parent slot, so a
  // single comparison covers all five.
  EXPECT_EQ(text_fields(cell), "300|ItemBatteryCell|spare|400|2");
  EXPECT_EQ(cell.power_stored, 18000.0);
  // Held by the station battery, so it is drawn where that stands.
  EXPECT_EQ(cell.x, 7.0);
  EXPECT_EQ(cell.y, 8.0);
  EXPECT_EQ(cell.z, 9.0);
  // The station battery gives no custom name, parent or slot; missing texts are empty strings.
  EXPECT_EQ(text_fields(summary.batteries[1]), "400|StructureBattery|||");
  EXPECT_EQ(summary.batteries[1].power_stored, 3600000.0);

  // The highest count comes first and equal counts follow by name: the two StructureSaveData lead,
  // then the four single types from BatterySaveData to ProgrammableChipSaveData.
  EXPECT_EQ(
      type_counts(summary.thing_type_counts),
      "StructureSaveData 2, BatterySaveData 1, DynamicThingSaveData 1, HumanSaveData 1, ProgrammableChipSaveData 1");
}

// A PowerStored or a WorldPosition inside another child (a slot's) is not the
// thing's own: the battery is listed once, where the thing itself stands.
TEST(WorldSummary, NestedShapesGiveOnlyTheThingsOwnFields) {
  const WorldSummary summary = summary_of(testing::nested_shapes_world());
  ASSERT_EQ(summary.batteries.size(), 1u);
  EXPECT_EQ(summary.batteries[0].reference_id, "400");
  EXPECT_EQ(summary.batteries[0].power_stored, 1800000.0);
  EXPECT_EQ(summary.batteries[0].x, 7.0);
  EXPECT_EQ(summary.batteries[0].z, 9.0);
  ASSERT_EQ(summary.structures.size(), 2u);
  // The battery's second appearance, this time as a structure, with the same place as in the
  // battery list.
  EXPECT_EQ(summary.structures[1].prefab, "StructureBattery");
  EXPECT_EQ(summary.structures[1].y, 8.0);
  ASSERT_EQ(summary.humans.size(), 1u);
  EXPECT_EQ(summary.humans[0].x, 10.0);
}

TEST(WorldSummary, EmptyWorldHasNothing) {
  const WorldSummary s = summary_of(world(all_things("")));
  // One text of every count, so a failure names the one that is not zero.
  const std::string counts = "structures " + std::to_string(s.structures.size()) + ", humans " +
                             std::to_string(s.humans.size()) + ", batteries " + std::to_string(s.batteries.size()) +
                             ", types " + std::to_string(s.thing_type_counts.size()) + ", chips " +
                             std::to_string(s.chip_count);
  EXPECT_EQ(counts, "structures 0, humans 0, batteries 0, types 0, chips 0");
  // A missing setting is an empty optional, not an empty text or a zero seed.
  EXPECT_FALSE(s.difficulty.has_value() || s.world_seed.has_value()) << "difficulty or seed of an empty world";
}

TEST(WorldSummary, ByteOrderMarkIsSkipped) {
  const WorldSummary summary = summary_of("\xEF\xBB\xBF" + world("<DifficultySetting Id=\"Easy\"/>"));
  EXPECT_EQ(summary.difficulty, "Easy");
}

// ---------------------------------------------------------------------------
// Which lists one thing lands in.

struct ClassifyCase {
  // Rows fill these fields by position, so their order matters: "false, false, true" after the XML
  // means no structure, no frame, a human. A new field belongs at the end, with a default.
  std::string name;
  std::string thing_xml;
  bool structure = false;
  // Looked at only when structure is true, since is_frame needs an entry to ask about.
  bool frame = false;
  bool human = false;
  std::optional<double> battery_power = std::nullopt;  // absent: not a battery
  std::uint32_t chips = 0;
};

// Each row's world holds exactly one thing, so the size of a list says whether that thing is in
// it.
class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, PutsTheThingInTheRightLists) {
  const ClassifyCase& c = GetParam();
  const WorldSummary summary = summary_of(world(all_things(c.thing_xml)));

  // Asserted, because the check of the frame reads the first entry.
  ASSERT_EQ(summary.structures.size(), c.structure ? 1u : 0u);
  if (c.structure) {
    EXPECT_EQ(is_frame(summary.structures[0]), c.frame);
  }
  EXPECT_EQ(summary.humans.size(), c.human ? 1u : 0u);
  ASSERT_EQ(summary.batteries.size(), c.battery_power ? 1u : 0u);
  if (c.battery_power) {
    // Plain equality would fail the NaN rows, since NaN is not equal to itself.
    EXPECT_TRUE(same_double(summary.batteries[0].power_stored, *c.battery_power))
        << summary.batteries[0].power_stored;
  }
  EXPECT_EQ(summary.chip_count, c.chips);
  // Every thing is counted, whatever lists it lands in.
  ASSERT_EQ(summary.thing_type_counts.size(), 1u);
  EXPECT_EQ(summary.thing_type_counts[0].count, 1);
}

// This and kAt must stand above classify_cases. Objects in one source file are initialised in the
// order of their definitions, and the table copies both values while it is being built.
const double kNan = std::nan("");
const std::string kAt = position("1", "2", "3");

// A structure needs a position and a prefab that starts with exactly "Structure"; the bare word is
// enough, "Structur" is not. A human needs its type and a position, a chip its type alone. A
// battery needs just a PowerStored that parses, and the last one decides: "5" then "x" is no
// battery, "x" then "7" stores 7. The literal with the non-breaking spaces is split before "5e2"
// because a hex escape takes in every hex digit after it.
const std::vector<ClassifyCase> classify_cases = {
    {"StructureWithPosition", thing("StructureSaveData", element("PrefabName", "StructureWall") + kAt), true},
    {"FrameStructure", thing("StructureSaveData", element("PrefabName", "StructureFrameSteel") + kAt), true, true},
    {"FrameAnywhereInPrefab", thing("", element("PrefabName", "StructureWallFrame") + kAt), true, true},
    {"LowerCaseFrameIsNoFrame", thing("", element("PrefabName", "Structureframe") + kAt), true, false},
    {"PrefabExactlyStructure", thing("", element("PrefabName", "Structure") + kAt), true},
    {"PrefabTooShort", thing("", element("PrefabName", "Structur") + kAt)},
    {"PrefabLowerCase", thing("", element("PrefabName", "structureWall") + kAt)},
    {"PrefabStructureNotAtStart", thing("", element("PrefabName", "ItemStructureKit") + kAt)},
    {"StructureWithoutPosition", thing("StructureSaveData", element("PrefabName", "StructureWall"))},
    {"HumanWithPosition", thing("HumanSaveData", kAt), false, false, true},
    {"HumanWithoutPosition", thing("HumanSaveData", element("CustomName", "Ada"))},
    {"TypeOnlyLooksHuman", thing("HumanSaveDataX", kAt)},
    {"ChipWithPosition", thing("ProgrammableChipSaveData", kAt), false, false, false, std::nullopt, 1},
    {"ChipWithoutPosition", thing("ProgrammableChipSaveData", ""), false, false, false, std::nullopt, 1},
    {"BatteryWithPosition", thing("", element("PowerStored", "12.5") + kAt), false, false, false, 12.5},
    {"BatteryWithoutPosition", thing("", element("PowerStored", "0")), false, false, false, 0.0},
    {"PowerStoredNan", thing("", element("PowerStored", "nan")), false, false, false, kNan},
    {"PowerStoredNanMixedCase", thing("", element("PowerStored", "NaN")), false, false, false, kNan},
    {"PowerStoredInfinity", thing("", element("PowerStored", "-Infinity")), false, false, false, -INFINITY},
    {"PowerStoredNonBreakingSpaces", thing("", element("PowerStored", "\xC2\xA0" "5e2\xC2\xA0")), false, false,
     false, 500.0},
    {"PowerStoredCharacterReference", thing("", element("PowerStored", "&#52;2")), false, false, false, 42.0},
    {"PowerStoredNotANumber", thing("", element("PowerStored", "full"))},
    {"PowerStoredUnknownEntity", thing("", element("PowerStored", "&nbsp;5"))},
    {"PowerStoredSelfClosing", thing("", "<PowerStored/>")},
    {"PowerStoredWhiteSpaceOnly", thing("", "<PowerStored>   </PowerStored>")},
    {"LaterPowerStoredThatFailsUndoesIt",
     thing("", element("PowerStored", "5") + element("PowerStored", "x"))},
    {"LaterPowerStoredReplaces", thing("", element("PowerStored", "x") + element("PowerStored", "7")), false, false,
     false, 7.0},
    {"BatteryThatIsAStructure",
     thing("", element("PrefabName", "StructureBatteryLarge") + element("PowerStored", "9") + kAt), true, false,
     false, 9.0},
    {"HumanBattery", thing("HumanSaveData", element("PowerStored", "1") + kAt), false, false, true, 1.0},
};

// Several suites here share the prefix WorldSummary; the fixture's name keeps them apart, as in
// WorldSummary/Classify.PutsTheThingInTheRightLists/FrameStructure.
INSTANTIATE_TEST_SUITE_P(WorldSummary, Classify, ::testing::ValuesIn(classify_cases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Texts of a thing.

TEST(WorldSummary, ThingTextsFollowTheReadingRules) {
  // The rows are shared with the tests of another reader, so changing one affects both.
  for (const CustomNameCase& row : custom_name_cases()) {
    SCOPED_TRACE(row.name);
    // PowerStored makes the thing a battery without needing a position, which brings its custom
    // name into the summary.
    const WorldSummary summary = summary_of(
        world(all_things(thing("", element("PowerStored", "1") + row.children))));
    ASSERT_EQ(summary.batteries.size(), 1u);
    EXPECT_EQ(summary.batteries[0].custom_name, row.custom_name);
  }
}

TEST(WorldSummary, SelfClosingTextChildrenEmptyTheirFields) {
  // The second thing repeats these children and then adds self-closing ones. PowerStored is not
  // among those, so the thing stays a battery and its emptied texts can be seen.
  const std::string filled = element("ReferenceId", "1") + element("PrefabName", "StructureBattery") +
                             element("CustomName", "c") + element("ParentReferenceId", "2") +
                             element("ParentSlotId", "3") + element("PowerStored", "1");
  const WorldSummary summary = summary_of(world(all_things(
      thing("", filled) +
      thing("", filled + "<ReferenceId/><PrefabName/><CustomName/><ParentReferenceId/><ParentSlotId/>"))));
  ASSERT_EQ(summary.batteries.size(), 2u);
  EXPECT_EQ(text_fields(summary.batteries[0]), "1|StructureBattery|c|2|3");
  // Five empty fields leave just the four separators.
  EXPECT_EQ(text_fields(summary.batteries[1]), "||||");
}

TEST(WorldSummary, EveryThingStartsWithFreshFields) {
  // The second thing gives nothing of its own and must not inherit the first one's.
  const WorldSummary summary = summary_of(world(all_things(
      thing("HumanSaveData", element("ReferenceId", "1") + element("CustomName", "Ada") +
                                 element("PrefabName", "StructureX") + element("PowerStored", "4") + kAt) +
      thing("", ""))));
  // Each list holds one entry, which is the first thing's. Had its type, prefab, position or
  // stored power carried over, the second thing would have raised one of these sizes to 2.
  EXPECT_EQ(summary.humans.size(), 1u);
  EXPECT_EQ(summary.batteries.size(), 1u);
  EXPECT_EQ(summary.structures.size(), 1u);
  // A thing without a type is still counted, under the name Unknown.
  EXPECT_EQ(type_counts(summary.thing_type_counts), "HumanSaveData 1, Unknown 1");
}

// One thing stands directly in the world and one two elements deep, and neither is inside the
// usual list element.
TEST(WorldSummary, ThingsAreReadWhereverTheyStand) {
  const WorldSummary summary =
      summary_of(world(thing("HumanSaveData", kAt) + "<Deep><Deeper>" + thing("HumanSaveData", kAt) +
                       "</Deeper></Deep>"));
  EXPECT_EQ(summary.humans.size(), 2u);
}

// The tag names a type, so if it counted as a thing there would be an entry for HumanSaveData.
TEST(WorldSummary, SelfClosingThingIsNoThing) {
  const WorldSummary summary = summary_of(world(all_things("<ThingSaveData xsi:type=\"HumanSaveData\"/>")));
  EXPECT_TRUE(summary.thing_type_counts.empty());
}

// ---------------------------------------------------------------------------
// Batteries without a position take one from up their container chain.

struct ChainThing {
  // Written to the document even when empty; NoParent uses that for a positioned thing with an
  // empty id, which must not pass for the parent of a battery that names none.
  std::string reference_id;
  // Empty means that no ParentReferenceId element is written at all.
  std::string parent;
  // Written as a PowerStored of 1, which is what makes the reader list the thing as a battery.
  bool battery = false;
  std::optional<double> x = std::nullopt;  // the thing's own position is (x, 0, 0)
};

struct InheritCase {
  std::string name;
  std::vector<ChainThing> things;
  std::optional<double> expected_x = std::nullopt;  // of the battery with reference id "B"
};

// Writes the things in the order given. That order is part of what is tested, since a parent may
// stand before or after its battery and a repeated id is settled by the later thing.
std::string chain_xml(const std::vector<ChainThing>& things) {
  std::string out;
  for (const ChainThing& t : things) {
    std::string children = element("ReferenceId", t.reference_id);
    if (!t.parent.empty()) children += element("ParentReferenceId", t.parent);
    if (t.battery) children += element("PowerStored", "1");
    // std::to_string gives six decimals, so 99.0 is written as 99.000000, which parses back to
    // exactly 99.
    if (t.x) children += position(std::to_string(*t.x), "0", "0");
    out += thing("", children);
  }
  return world(all_things(out));
}

// A chain B -> A1 -> A2 -> ... of `batteries` batteries without a position above
// B, then a positioned thing at x = 99.
std::vector<ChainThing> chain(int batteries_between) {
  // B always names A1. With 0 batteries between, A1 is the positioned thing itself.
  std::vector<ChainThing> things{{"B", "A1", true}};
  // Each battery names the next number up. chain(1) gives B, then A1 naming A2, then A2 at x = 99.
  for (int i = 1; i <= batteries_between; ++i) {
    things.push_back({"A" + std::to_string(i), "A" + std::to_string(i + 1), true});
  }
  // The end of the chain is no battery. Its number is one above the batteries between, so chain(7)
  // puts it at the eighth ancestor and chain(8) at the ninth.
  things.push_back({"A" + std::to_string(batteries_between + 1), "", false, 99.0});
  return things;
}

class InheritPosition : public ::testing::TestWithParam<InheritCase> {};

TEST_P(InheritPosition, WalksUpBatteryAncestors) {
  const InheritCase& c = GetParam();
  const WorldSummary summary = summary_of(chain_xml(c.things));
  // Found by id and not by index, because the ancestors in a chain are batteries too and share the
  // list.
  const BatteryInfo* battery = nullptr;
  for (const BatteryInfo& b : summary.batteries) {
    if (b.reference_id == "B") battery = &b;
  }
  ASSERT_NE(battery, nullptr);
  // The three coordinates must be present or absent together. These are assertions because the
  // values are read through the optionals below.
  ASSERT_EQ(battery->x.has_value(), c.expected_x.has_value());
  ASSERT_EQ(battery->y.has_value(), c.expected_x.has_value());
  ASSERT_EQ(battery->z.has_value(), c.expected_x.has_value());
  if (c.expected_x) {
    EXPECT_EQ(*battery->x, *c.expected_x);
    EXPECT_EQ(*battery->y, 0.0);
    EXPECT_EQ(*battery->z, 0.0);
  }
}

// The walk goes on only through batteries and covers at most eight ancestors. In
// NonBatteryParentEndsTheWalk the parent P has neither a position nor stored power, so G at 99 is
// never reached. A cycle, or a battery that names itself, must end without a position. In
// LaterBatteryOfSameIdWins the id A1 occurs twice: the later one leads to G, so B goes by X and A1
// to 7, while the earlier one would have led nowhere.
const std::vector<InheritCase> inherit_cases = {
    {"OwnPositionIsKept", {{"B", "P", true, 5.0}, {"P", "", false, 99.0}}, 5.0},
    {"ParentWithPosition", chain(0), 99.0},
    {"ParentAfterBatteryInDocument", {{"P", "", false, 99.0}, {"B", "P", true}}, 99.0},
    {"GrandparentThroughBatteryParent", chain(1), 99.0},
    {"EighthAncestorIsFound", chain(7), 99.0},
    {"NinthAncestorIsNotFound", chain(8), std::nullopt},
    {"NonBatteryParentEndsTheWalk", {{"B", "P", true}, {"P", "G", false}, {"G", "", false, 99.0}}, std::nullopt},
    {"PositionedBatteryAncestor", {{"B", "P", true}, {"P", "", true, 42.0}}, 42.0},
    {"NoParent", {{"B", "", true}, {"", "", false, 99.0}}, std::nullopt},
    {"UnknownParent", {{"B", "Nobody", true}}, std::nullopt},
    {"CycleEnds", {{"B", "C", true}, {"C", "B", true}}, std::nullopt},
    {"OwnParentEnds", {{"B", "B", true}}, std::nullopt},
    {"LaterPositionOfSameIdWins", {{"P", "", false, 1.0}, {"B", "P", true}, {"P", "", false, 2.0}}, 2.0},
    {"LaterBatteryOfSameIdWins",
     {{"B", "X", true}, {"A1", "Nobody", true}, {"A1", "G", true}, {"G", "", false, 7.0}, {"X", "A1", true}},
     7.0},
};

INSTANTIATE_TEST_SUITE_P(WorldSummary, InheritPosition, ::testing::ValuesIn(inherit_cases),
                         [](const auto& info) { return info.param.name; });

TEST(WorldSummary, InheritanceMatchesUnescapedReferenceIds) {
  // Many ids that need unescaping, so any storage of decoded texts that moves
  // as it grows would leave the lookups dangling.
  std::string things;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    // The rack's id is escaped as &amp; here and as &#38; in the cell's parent below. The raw
    // texts differ, so the two meet only if both are unescaped before they are compared.
    things += thing("", element("ReferenceId", "rack&amp;" + n) + position(n, "1", "2"));
    things += thing("", element("ReferenceId", "cell" + n) + element("ParentReferenceId", "rack&#38;" + n) +
                            element("PowerStored", "1"));
  }
  const WorldSummary summary = summary_of(world(all_things(things)));
  // The racks have no stored power, so the list holds just the cells, in document order, and the
  // index is the number in the id.
  ASSERT_EQ(summary.batteries.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(summary.batteries[i].parent_reference_id, "rack&" + std::to_string(i));
    ASSERT_TRUE(summary.batteries[i].x.has_value());
    // Each rack stands at its own x, so a cell matched to the wrong rack shows a wrong number.
    EXPECT_EQ(*summary.batteries[i].x, i);
  }
}

// ---------------------------------------------------------------------------
// World settings and seed, outside things.

struct SettingsCase {
  std::string name;
  // Placed directly inside the world element; rows that need a thing around their setting write it
  // themselves.
  std::string body;
  // In both fields an empty optional means that the summary must not hold the value at all.
  std::optional<std::string> difficulty = std::nullopt;
  std::optional<std::int32_t> seed = std::nullopt;
};

class Settings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, AreReadOnlyInTheirForms) {
  const SettingsCase& c = GetParam();
  const WorldSummary summary = summary_of(world(c.body));
  // Compares optionals, so an absent setting and one with an empty Id are different results; the
  // EmptyId row depends on that.
  EXPECT_EQ(summary.difficulty, c.difficulty);
  EXPECT_EQ(summary.world_seed, c.seed);
}

// A setting counts only as a self-closing tag outside a thing, and its Id is kept raw, so "a&amp;b
// &lt;" is not unescaped. The seed is the text of its element. It is trimmed after unescaping, so
// "&#32;12" gives 12, and the spaces U+00A0 and U+3000 are trimmed as well. A later seed that does
// not parse clears the earlier one, whereas a later setting without an Id leaves the earlier one
// alone.
const std::vector<SettingsCase> settings_cases = {
    {"SelfClosingDifficulty", "<DifficultySetting Id=\"Normal\"/>", "Normal"},
    {"DifficultyWithStartAndEnd", "<DifficultySetting Id=\"Normal\"></DifficultySetting>"},
    {"DifficultyInsideAThing", all_things(thing("", "<DifficultySetting Id=\"Hard\"/>"))},
    {"DifficultyAtAnyDepth", "<Settings><DifficultySetting Id=\"Hard\"/></Settings>", "Hard"},
    {"LaterDifficultyReplaces", "<DifficultySetting Id=\"A\"/><DifficultySetting Id=\"B\"/>", "B"},
    {"DifficultyWithoutIdLeavesEarlier", "<DifficultySetting Id=\"A\"/><DifficultySetting Name=\"B\"/>", "A"},
    {"IdMatchedExactly", "<DifficultySetting id=\"A\" xsi:Id=\"B\"/>"},
    {"IdValueIsRaw", "<DifficultySetting Other=\"x\" Id=\"a&amp;b &lt;\"/>", "a&amp;b &lt;"},
    {"EmptyId", "<DifficultySetting Id=\"\"/>", ""},
    {"IdInvalidUtf8Replaced", "<DifficultySetting Id=\"N\xFF\"/>", "N\xEF\xBF\xBD"},
    {"Seed", "<WorldSeed>42</WorldSeed>", std::nullopt, 42},
    {"SeedExtremes", "<WorldSeed>-2147483648</WorldSeed>", std::nullopt, INT32_MIN},
    {"SeedOutOfRange", "<WorldSeed>2147483648</WorldSeed>"},
    {"SeedFollowedByALetter", "<WorldSeed>12a</WorldSeed>"},
    {"SeedWithPlusAndZeros", "<WorldSeed>+007</WorldSeed>", std::nullopt, 7},
    {"SeedInNonBreakingSpaces", "<WorldSeed>\xC2\xA0" "12\xE3\x80\x80</WorldSeed>", std::nullopt, 12},
    {"SeedInACharacterReferenceSpace", "<WorldSeed>&#32;12</WorldSeed>", std::nullopt, 12},
    {"SeedDecimal", "<WorldSeed>1.0</WorldSeed>"},
    {"SeedNested", "<Game><WorldSeed>3</WorldSeed></Game>", std::nullopt, 3},
    {"SeedSelfClosing", "<WorldSeed/>"},
    {"SeedEmpty", "<WorldSeed></WorldSeed>"},
    {"LaterSeedReplaces", "<WorldSeed>1</WorldSeed><WorldSeed>2</WorldSeed>", std::nullopt, 2},
    {"LaterBadSeedClears", "<WorldSeed>1</WorldSeed><WorldSeed>x</WorldSeed>"},
    {"SeedStartedInsideAThing", all_things(thing("", element("WorldSeed", "5")))},
    {"TextAfterSeedEndsIsNotSeed", "<Game><WorldSeed></WorldSeed>9</Game>"},
    {"SeedOfOtherName", "<Seed>5</Seed><worldseed>6</worldseed>"},
};

INSTANTIATE_TEST_SUITE_P(WorldSummary, Settings, ::testing::ValuesIn(settings_cases),
                         [](const auto& info) { return info.param.name; });

TEST(WorldSummary, ReadsAllFourSettings) {
  // The second StartCondition has a separate end tag, so it is not read and "Brutal" stays,
  // although "Default" comes later.
  const WorldSummary summary =
      summary_of(world("<WorldSetting Id=\"Moon\"/><StartCondition Id=\"Brutal\"/><StartLocation Id=\"L2\"/>"
                       "<StartCondition Id=\"Default\"></StartCondition>"));
  EXPECT_FALSE(summary.difficulty.has_value());
  EXPECT_EQ(summary.world_setting, "Moon");
  EXPECT_EQ(summary.start_condition, "Brutal");
  EXPECT_EQ(summary.start_location, "L2");
}

// ---------------------------------------------------------------------------
// Rejected documents.

class Rejects : public ::testing::TestWithParam<RejectedCase> {};

// The rows shared with the other reader's tests are joined by two for the settings. The first of
// those repeats the Id, which shows that the attributes after the wanted one are read as well.
TEST_P(Rejects, WithTheRightVariantAndText) { expect_rejected(parse_world_summary(GetParam().xml), GetParam()); }

// The settings' attributes are read too, so theirs are errors as well.
INSTANTIATE_TEST_SUITE_P(
    WorldSummary, Rejects,
    ::testing::ValuesIn(rejected_world_cases_and({
        {"SettingAttributeAfterId", world("<DifficultySetting Id=\"A\" Id=\"B\"/>"), WorldXmlError::Kind::Attribute},
        {"SettingAttributeWithoutQuotes", world("<StartLocation Id=L1 />"), WorldXmlError::Kind::Attribute},
    })),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldSummary, MalformedAttributesElsewhereAreNotRead) {
  // Only ThingSaveData tags and the self-closing settings have their attributes read.
  const WorldSummary summary = summary_of(
      world("<Other a=1 a=2/><DifficultySetting Id=x></DifficultySetting>" +
            all_things(thing("", "<PrefabName bad>StructureX</PrefabName><CustomName a a/>" + kAt))));
  // The prefab's start tag carries a malformed attribute, yet its text still has to arrive, or the
  // thing would not be a structure.
  ASSERT_EQ(summary.structures.size(), 1u);
  EXPECT_FALSE(summary.difficulty.has_value());
}

TEST(WorldXmlError, Texts) {
  // The kind chooses the words in front and the message follows unchanged.
  EXPECT_EQ(to_string({WorldXmlError::Kind::Xml, "bad tag at 3"}), "malformed world.xml: bad tag at 3");
  EXPECT_EQ(to_string({WorldXmlError::Kind::Attribute, "duplicate attribute"}),
            "malformed world.xml attribute: duplicate attribute");
}

// ---------------------------------------------------------------------------
// Reading from a save archive.

TEST(LoadWorldSummary, ReadsWorldXmlOfTheSave) {
  testing::TempDir dir;
  // A seed and one human are enough to show that the text reached the parser; the details are
  // covered by the tests in memory.
  const auto save = write_world_save(dir.path() / "World.save",
                                     world("<WorldSeed>77</WorldSeed>" + all_things(thing("HumanSaveData", kAt))));
  auto summary = load_world_summary(save);
  ASSERT_TRUE(summary.has_value()) << to_string(summary.error());
  EXPECT_EQ(summary->world_seed, 77);
  EXPECT_EQ(summary->humans.size(), 1u);
}

TEST(LoadWorldSummary, FailuresCarryTheInnerErrorAndItsText) {
  testing::TempDir dir;
  // The shared rows are extended by one that is specific to this reader, where the archive is
  // readable and the fault lies in the XML.
  std::vector<UnreadableSave> rows = write_unreadable_saves(dir.path());
  // A thing's attributes are read wherever it stands.
  rows.push_back(
      {"malformed attribute",
       testing::write_save_zip(dir.path() / "Attr.save", {{"world.xml", "<ThingSaveData a=1></ThingSaveData>"}}), false,
       WorldXmlError::Kind::Attribute});
  for (const UnreadableSave& row : rows) {
    SCOPED_TRACE(row.name);
    auto summary = load_world_summary(row.save);
    ASSERT_FALSE(summary.has_value());
    expect_load_failure(summary.error(), row);
  }
}

TEST(LoadWorldSummary, NoWorldXmlNamesTheEntry) {
  testing::TempDir dir;
  // Differs from the wanted name only in its capital W, so the lookup has to respect case.
  const auto save = testing::write_save_zip(dir.path() / "W.save", {{"World.xml", world("")}});
  auto summary = load_world_summary(save);
  ASSERT_FALSE(summary.has_value());
  // std::get throws if the error holds the XML alternative, which also fails the test.
  EXPECT_EQ(std::get<SaveArchiveError>(summary.error()).kind(), SaveArchiveError::Kind::EntryMissing);
  // Only the end is compared, because the text in front of it is not fixed by this test.
  EXPECT_TRUE(to_string(summary.error()).ends_with(" does not contain world.xml"))
      << to_string(summary.error());
}

// ---------------------------------------------------------------------------
// Streamed: the same summary whatever the pieces and the window.

std::string number(double value) {
  // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
  // values. The longest such text has 24 characters, which fits the buffer.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The dash keeps a missing coordinate distinct from a coordinate of 0.
std::string number(const std::optional<double>& value) { return value ? number(*value) : "-"; }

// Every field of the summary, in order.
std::string every_field(const WorldSummary& summary) {
  // The streamed tests compare nothing but this text, so a field added to the summary goes
  // unchecked there until it is written here as well.
  std::string out;
  for (const StructureInfo& s : summary.structures) {
    out += "structure " + s.reference_id + " " + s.prefab + " " + number(s.x) + " " + number(s.y) + " " + number(s.z) + "\n";
  }
  for (const HumanInfo& h : summary.humans) {
    out += "human " + h.reference_id + " " + h.custom_name + " " + h.prefab + " " + number(h.x) + " " + number(h.y) +
           " " + number(h.z) + "\n";
  }
  for (const BatteryInfo& b : summary.batteries) {
    out += "battery " + b.reference_id + " " + b.prefab + " " + b.custom_name + " " + b.parent_reference_id + " " +
           b.parent_slot_id + " " + number(b.power_stored) + " " + number(b.x) + " " + number(b.y) + " " +
           number(b.z) + "\n";
  }
  for (const ThingTypeCount& c : summary.thing_type_counts) out += "type " + c.type + " " + std::to_string(c.count) + "\n";
  // Goes through pointers, so the four optionals are not copied. It relies on their having the
  // same type.
  for (const auto* setting : {&summary.difficulty, &summary.world_setting, &summary.start_condition, &summary.start_location}) {
    out += "setting " + setting->value_or("-") + "\n";
  }
  out += "seed " + (summary.world_seed ? std::to_string(*summary.world_seed) : "-") + "\n";
  return out + "chips " + std::to_string(summary.chip_count) + "\n";
}

struct StreamShape {
  // Passed to the parser as its window. With a window of 1 not even the shortest tag fits, and the
  // summary must still be right, so the number cannot be a limit on the size of an event.
  std::size_t window;
  // Passed to the source, and varied separately from the window: {4096, 1} has a large window fed
  // one byte at a time.
  std::size_t piece;
};

// Tiny ones put a boundary inside every event the world holds.
constexpr StreamShape kStreamShapes[] = {{1, 1}, {7, 7}, {7, 1}, {64, 7}, {4096, 4096}, {4096, 1}, {1 << 16, 4096}};

TEST(WorldSummaryStreamed, GivesTheSummaryOfTheWholeText) {
  const std::string xml = testing::varied_world(60);
  const std::string expected = every_field(summary_of(xml));
  // Makes sure that the comparison covers batteries held in containers, whose positions depend on
  // other things in the stream.
  ASSERT_NE(expected.find("battery 1011 ItemBatteryCell"), std::string::npos) << "the world has contained batteries";
  for (const StreamShape& shape : kStreamShapes) {
    SCOPED_TRACE("window " + std::to_string(shape.window) + ", piece " + std::to_string(shape.piece));
    // A new source for each shape, because parsing uses it up.
    testing::PieceSource source(xml, shape.piece);
    auto streamed = parse_world_summary(source, shape.window);
    ASSERT_TRUE(streamed.has_value()) << to_string(streamed.error());
    EXPECT_EQ(every_field(*streamed), expected);
  }
}

TEST(WorldSummaryStreamed, FailsWithTheTextOfTheWholeText) {
  const std::string xml = testing::varied_world(3);
  // The first thing that starts in the second half of the text, so the inserted faults lie well
  // away from the beginning.
  const std::size_t cut = xml.find("<ThingSaveData", xml.size() / 2);
  const std::string cases[] = {
      xml.substr(0, xml.size() - 20),  // ends inside an element
      xml.substr(0, cut) + "<ThingSaveData a=1>" + xml.substr(cut),  // an attribute error
      xml.substr(0, cut) + "</Wrong>" + xml.substr(cut),  // names an element opened long before
  };
  for (const std::string& input : cases) {
    // The parse of the whole text supplies the expected error, so this test fixes no wording of
    // its own.
    auto whole = parse_world_summary(input);
    ASSERT_FALSE(whole.has_value());
    for (const StreamShape& shape : kStreamShapes) {
      SCOPED_TRACE("window " + std::to_string(shape.window) + ", piece " + std::to_string(shape.piece));
      testing::PieceSource source(input, shape.piece);
      auto streamed = parse_world_summary(source, shape.window);
      ASSERT_FALSE(streamed.has_value());
      EXPECT_EQ(streamed.error().kind, whole.error().kind);
      // The texts must match to the letter, so a message may not depend on where a window or a
      // piece happened to end.
      EXPECT_EQ(streamed.error().message, whole.error().message);
    }
  }
}

TEST(LoadWorldSummary, ReadsABigWorldAsItsWholeText) {
  testing::TempDir dir;
  const std::string xml = testing::varied_world(1500);
  // Keeps the test meaningful: the text must be larger than four starting windows, or the load
  // might never get past its first one.
  ASSERT_GT(xml.size(), 4 * detail::kWorldXmlWindow);
  const auto save = testing::write_save_zip(dir.path() / "Big.save", {{"world.xml", xml}});
  auto summary = load_world_summary(save);
  ASSERT_TRUE(summary.has_value()) << to_string(summary.error());
  // The reference is the in-memory parse of the same text, which the tests above check field by
  // field.
  EXPECT_EQ(every_field(*summary), every_field(summary_of(xml)));
}

TEST(LoadWorldSummary, ADamagedEntryFailsBeforeItsText) {
  // The text fails early and the entry only at its end: the entry's failure
  // is what a whole read gives, so it is what the streamed read gives too.
  testing::TempDir dir;
  // The end tag does not match, so the XML is wrong within its first seven bytes, long before the
  // damage in the entry can be noticed.
  const std::string xml = "<a></b>" + testing::varied_world(600);
  struct Row {
    const char* name;
    testing::ZipMethod method;
    // Has to fall inside the entry's data. The deflated row uses a fixed 20'000, so it needs a
    // world that is still larger than that after compression; keep this in mind when changing the
    // 600.
    std::size_t offset;
  };
  const Row rows[] = {
      {"stored, checksum", testing::ZipMethod::Stored, xml.size() - 10},
      {"deflated, data", testing::ZipMethod::Deflated, 20'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string archive = testing::make_save_zip({{"world.xml", xml, row.method}});
    testing::corrupt_entry_data(archive, "world.xml", row.offset);
    // The rows share one folder, so the row's name keeps their files apart.
    const auto save = testing::write_bytes(dir.path() / (std::string(row.name) + ".save"), archive);
    // Reads the entry without parsing it, which gives the failure that the load has to report.
    auto direct = read_archive_entry(save, "world.xml");
    ASSERT_FALSE(direct.has_value());
    auto summary = load_world_summary(save);
    ASSERT_FALSE(summary.has_value());
    // An error from the parser would mean that the load had stopped at the bad tag without finding
    // out that the entry itself is damaged.
    ASSERT_TRUE(std::holds_alternative<SaveArchiveError>(summary.error()));
    EXPECT_EQ(to_string(summary.error()), to_string(direct.error()));
  }
}

}  // namespace
}  // namespace stationeers
