/*
 * Feeds small world.xml documents to parse_world_detail and checks the records it returns: things,
 * humans, chips, atmospheres, planetary gases, rooms and type counts. Helper functions write the
 * XML, detail_of parses it, and tables of rows cover the rules for each kind of record, among them
 * which children are fields, how numbers and texts are read and when a record is dropped. Later
 * tests cover section switching, nesting and rejected input. The last ones go through a save
 * archive and compare things kept in the detail with things handed to a sink.
 */
#include "stationeers/world/world_detail.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/world_reader_cases.hpp"
#include "support/world_xml.hpp"

namespace stationeers {
namespace {

// The writers of world.xml and the cases shared with the other reader's tests.
using namespace testing;

// NaN never equals itself, so rows that expect it must be compared with same_double or
// same_optional, not with ==.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// For documents expected to parse. Tests of rejected input call parse_world_detail directly, since
// they need the error.
WorldDetail detail_of(std::string_view xml) { return parsed_or_failure(parse_world_detail(xml)); }

bool same_optional(std::optional<double> a, std::optional<double> b) {
  // Once both sides are known to agree on presence, an absent a means an absent b, so neither is
  // dereferenced.
  return a.has_value() == b.has_value() && (!a || same_double(*a, *b));
}

// Joins the gases in their stored order as "name amount", so one comparison covers order, names
// and amounts. No gases give an empty string.
std::string describe(const std::vector<GasAmount>& gases) {
  std::string out;
  for (const GasAmount& gas : gases) {
    if (!out.empty()) out += ", ";
    // std::to_string always writes six decimals: 12.5 becomes "12.500000". Differences below that
    // precision do not show in these comparisons.
    out += gas.name + " " + std::to_string(gas.amount);
  }
  return out;
}

std::string atmosphere(std::string_view children) { return element("AtmosphereSaveData", children); }
std::string atmospheres(std::string_view records) { return element("Atmospheres", records); }
std::string room(std::string_view children) { return element("Room", children); }
std::string rooms(std::string_view records) { return element("Rooms", records); }
// Writes cells along the x axis: grids(2) gives (0,0,0) and (1,0,0), so the cells stay distinct
// and their order can be checked.
std::string grids(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "<Grid><x>" + std::to_string(i) + "</x><y>0</y><z>0</z></Grid>";
  return out;
}
// The mix must sit inside both elements; gases placed elsewhere are not read, as
// PlanetaryGasesOnlyInsideTheMix shows.
std::string planetary(std::string_view mix) {
  return element("PlanetaryAtmosphere", element("GlobalGasMix", mix));
}

// ---------------------------------------------------------------------------
// A compact world with every kind of record, laid out as the game writes it
// (sections directly under the root, indentation, stray text, a space before
// the ">" of end tags).

const std::string kCompactWorld = world(
    "  <DateTime>133548624000000000</DateTime>\n" +
    all_things(
        thing("HumanSaveData",
              element("ReferenceId", "42") + element("PrefabName", "Character") + element("CustomName", "Ada") +
                  position("1", "2", "3") +
                  "<DamageState>" + element("Brute", "1.5") + element("Burn", "2") + element("Oxygen", "3") +
                  element("Hydration", "4") + element("Starvation", "5") + element("Toxic", "6") +
                  element("Radiation", "7") + element("Stun", "8") + element("Decay", "9") +
                  element("Mood", "99") + "</DamageState >-\n" +
                  element("OwnerSteamId", "76561198000000001") + element("State", "Alive") +
                  element("HealthCurrent", "87.5") + element("Oxygenation", "0.25") + element("Mood", "0.5") +
                  element("Hygiene", "0.75") + element("FoodQuality", "1") + element("Nutrition", "45") +
                  element("Hydration", "60") + element("DaysLived", "12") + element("Currency", "-3")) +
        thing("ProgrammableChipSaveData",
              element("ReferenceId", "43") + element("PrefabName", "ItemIntegratedCircuit10") +
                  element("ParentReferenceId", "44") + element("ParentSlotId", "1") +
                  element("SourceCode", "alias d0&#xA;yield&#xA;j 0 # &lt;loop&gt;")) +
        thing("StructureSaveData",
              element("ReferenceId", "44") + element("PrefabName", "StructureCircuitHousing") +
                  element("CustomName", "Pumps &amp; vents") + element("Quantity", "1") +
                  element("PipeNetworkId", "7") + element("PowerStored", "12.5") + position("4", "5", "6"))) +
    atmospheres(atmosphere(element("ReferenceId", "900") + element("NetworkReferenceId", "7") +
                           element("ThingReferenceId", "44") +
                           element("Position", element("x", "10") + element("y", "20") + element("z", "30")) +
                           element("Volume", "8000") + element("Oxygen", "12.5") + element("Nitrogen", "0") +
                           element("CarbonDioxide", "0.5") + element("Energy", "1234.5"))) +
    planetary("<CarbonDioxide Value=\"0.95\" /><Nitrogen Value=\"0.05\"/>") +
    rooms(room(element("RoomId", "5") + grids(2))));

TEST(WorldDetail, ReadsEveryRecordOfACompactWorld) {
  const WorldDetail detail = detail_of(kCompactWorld);

  // Each list's size is asserted before its elements are used, so a missing record ends the test
  // instead of reading out of range.
  ASSERT_EQ(detail.humans.size(), 1u);
  const HumanDetail& human = detail.humans[0];
  EXPECT_EQ(human.reference_id, "42");
  EXPECT_EQ(human.prefab, "Character");
  EXPECT_EQ(human.custom_name, "Ada");
  EXPECT_EQ(human.owner_steam_id, "76561198000000001");
  EXPECT_EQ(human.state, "Alive");
  EXPECT_EQ(human.health_current, 87.5);
  EXPECT_EQ(human.oxygenation, 0.25);
  EXPECT_EQ(human.mood, 0.5);  // the Mood inside DamageState means nothing
  EXPECT_EQ(human.hygiene, 0.75);
  EXPECT_EQ(human.food_quality, 1.0);
  EXPECT_EQ(human.nutrition, 45.0);
  EXPECT_EQ(human.hydration, 60.0);
  EXPECT_EQ(human.days_lived, 12);
  EXPECT_EQ(human.currency, -3);
  const DamageDetail& damage = human.damage;
  // The input gives the nine damages the values 1.5 and 2 to 9, all different, so two fields
  // swapped in the reader cannot go unnoticed.
  const std::array<double, 9> damages = {damage.brute,     damage.burn,      damage.oxygen,
                                         damage.hydration, damage.starvation, damage.toxic,
                                         damage.radiation, damage.stun,      damage.decay};
  EXPECT_EQ(damages, (std::array<double, 9>{1.5, 2, 3, 4, 5, 6, 7, 8, 9}));

  ASSERT_EQ(detail.chips.size(), 1u);
  EXPECT_EQ(detail.chips[0].reference_id, "43");
  EXPECT_EQ(detail.chips[0].prefab, "ItemIntegratedCircuit10");
  EXPECT_EQ(detail.chips[0].custom_name, "");
  // The character references turn into line feeds and &lt; and &gt; into angle brackets, so the
  // source is stored unescaped.
  EXPECT_EQ(detail.chips[0].source_code, "alias d0\nyield\nj 0 # <loop>");
  // Two line feeds separate three lines.
  EXPECT_EQ(detail.chips[0].line_count, 3);

  // The human and the chip are listed here as well: a specialised record is kept in addition to
  // the thing, not in its place.
  ASSERT_EQ(detail.things.size(), 3u);
  const ThingDetail& person = detail.things[0];
  EXPECT_EQ(person.xsi_type, "HumanSaveData");
  EXPECT_EQ(person.position, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(person.health_current, 87.5);
  // No PowerStored was written for this thing. Absent is kept apart from a stored charge of zero.
  EXPECT_FALSE(person.power_stored.has_value());
  const ThingDetail& chip = detail.things[1];
  EXPECT_EQ(chip.xsi_type, "ProgrammableChipSaveData");
  EXPECT_EQ(chip.parent_reference_id, "44");
  EXPECT_EQ(chip.parent_slot_id, "1");
  // The chip sits in slot 1 of thing 44 and has no WorldPosition; the reader leaves the position
  // empty and does not borrow the parent's.
  EXPECT_FALSE(chip.position.has_value());
  const ThingDetail& housing = detail.things[2];
  EXPECT_EQ(housing.reference_id, "44");
  EXPECT_EQ(housing.prefab, "StructureCircuitHousing");
  EXPECT_EQ(housing.custom_name, "Pumps & vents");
  EXPECT_EQ(housing.xsi_type, "StructureSaveData");
  EXPECT_EQ(housing.quantity, "1");
  EXPECT_EQ(housing.parent_reference_id, "");
  EXPECT_EQ(housing.position, (std::array<double, 3>{4, 5, 6}));
  EXPECT_EQ(housing.power_stored, 12.5);
  EXPECT_FALSE(housing.health_current.has_value());
  EXPECT_EQ(housing.pipe_network_id, "7");

  ASSERT_EQ(detail.atmospheres.size(), 1u);
  const AtmosphereDetail& air = detail.atmospheres[0];
  EXPECT_EQ(air.reference_id, "900");
  EXPECT_EQ(air.volume, 8000.0);
  EXPECT_EQ(air.energy, 1234.5);
  EXPECT_EQ(air.position, (std::array<double, 3>{10, 20, 30}));
  EXPECT_EQ(air.network_reference_id, "7");
  EXPECT_EQ(air.thing_reference_id, "44");
  // Nitrogen was written with 0 and is left out. Volume and Energy have fields of their own and
  // are no gases either.
  EXPECT_EQ(describe(air.gases), "Oxygen 12.500000, CarbonDioxide 0.500000");

  ASSERT_TRUE(detail.planetary.has_value());
  // These amounts come from Value attributes, unlike those of the atmosphere above, which come
  // from element texts.
  EXPECT_EQ(describe(detail.planetary->gases), "CarbonDioxide 0.950000, Nitrogen 0.050000");

  ASSERT_EQ(detail.rooms.size(), 1u);
  EXPECT_EQ(detail.rooms[0].room_id, "5");
  EXPECT_EQ(detail.rooms[0].cell_count, 2);
  EXPECT_EQ(detail.rooms[0].cells, (std::vector<RoomCell>{{0, 0, 0}, {1, 0, 0}}));

  // With equal counts the types follow in byte order of their names.
  EXPECT_EQ(type_counts(detail.thing_type_counts), "HumanSaveData 1, ProgrammableChipSaveData 1, StructureSaveData 1");
}

// Only a record's own children (and those of WorldPosition, DamageState and
// Position) are its fields; what lies deeper inside another child is not.
TEST(WorldDetail, NestedShapesShowOnlyTheRecordsOwnFields) {
  const WorldDetail detail = detail_of(testing::nested_shapes_world());
  ASSERT_EQ(detail.things.size(), 4u);
  EXPECT_EQ(detail.things[0].quantity, "2");
  EXPECT_EQ(detail.things[0].position, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(detail.things[1].quantity, "");
  EXPECT_EQ(detail.things[2].power_stored, 1800000.0);
  EXPECT_EQ(detail.things[2].position, (std::array<double, 3>{7, 8, 9}));
  EXPECT_EQ(detail.things[2].pipe_network_id, "12");

  ASSERT_EQ(detail.humans.size(), 1u);
  const HumanDetail& human = detail.humans[0];
  EXPECT_EQ(human.state, "Alive");
  // The vital and the damage share the name Hydration; where the element lies decides which one it
  // fills, so 4.5 and 1.25 must not mix.
  EXPECT_EQ(human.hydration, 4.5);
  EXPECT_EQ(human.damage.hydration, 1.25);
  EXPECT_EQ(human.damage.brute, 0.5);
  EXPECT_EQ(human.days_lived, 3);

  ASSERT_EQ(detail.atmospheres.size(), 1u);
  const AtmosphereDetail& air = detail.atmospheres[0];
  EXPECT_EQ(describe(air.gases), "Oxygen 135.120645");
  EXPECT_EQ(air.position, (std::array<double, 3>{-1, 1, 33}));
  EXPECT_EQ(air.volume, 3187.5);

  ASSERT_TRUE(detail.planetary.has_value());
  EXPECT_EQ(describe(detail.planetary->gases), "CarbonDioxide 0.950000");
}

TEST(WorldDetail, EmptyWorldHasNoRecords) {
  // Sections that are present but hold nothing must give the same empty lists as missing ones, and
  // a self-closing PlanetaryAtmosphere gives no planetary record.
  const WorldDetail d = detail_of(world(all_things("") + atmospheres("") + "<PlanetaryAtmosphere/>"));
  // One text of every list's length, so a failure names the list that is not empty.
  const std::string lengths = "humans " + std::to_string(d.humans.size()) + ", chips " +
                              std::to_string(d.chips.size()) + ", atmospheres " + std::to_string(d.atmospheres.size()) +
                              ", things " + std::to_string(d.things.size()) + ", rooms " +
                              std::to_string(d.rooms.size()) + ", types " + std::to_string(d.thing_type_counts.size());
  EXPECT_EQ(lengths, "humans 0, chips 0, atmospheres 0, things 0, rooms 0, types 0");
  EXPECT_FALSE(d.planetary.has_value());
}

// ---------------------------------------------------------------------------
// Humans: vitals outside DamageState, damage inside it.

struct HumanCase {
  std::string name;
  // The XML inside one HumanSaveData thing.
  std::string children;
  // The expected values default to 0, which is also what the reader gives for a vital not written.
  // A row lists them in this order and may stop after the last one that differs.
  double health = 0.0;
  double hydration = 0.0;
  // Expected from a Hydration inside DamageState, while the field above is expected from one
  // directly under the thing.
  double damage_hydration = 0.0;
  double mood = 0.0;
  std::int32_t days_lived = 0;
  std::int32_t currency = 0;
};

class Humans : public ::testing::TestWithParam<HumanCase> {};

TEST_P(Humans, TakeVitalsAndDamageFromTheirPlaces) {
  const HumanCase& c = GetParam();
  // One human per document, so a value cannot leak in from another record.
  const WorldDetail detail = detail_of(world(all_things(thing("HumanSaveData", c.children))));
  ASSERT_EQ(detail.humans.size(), 1u);
  const HumanDetail& human = detail.humans[0];
  // same_double lets a NaN expectation match a NaN result. The number is streamed because
  // EXPECT_TRUE by itself would not show it.
  EXPECT_TRUE(same_double(human.health_current, c.health)) << human.health_current;
  EXPECT_TRUE(same_double(human.hydration, c.hydration)) << human.hydration;
  EXPECT_TRUE(same_double(human.damage.hydration, c.damage_hydration)) << human.damage.hydration;
  EXPECT_TRUE(same_double(human.mood, c.mood)) << human.mood;
  EXPECT_EQ(human.days_lived, c.days_lived);
  EXPECT_EQ(human.currency, c.currency);
  // A human with no readable vitals is still kept as a thing.
  ASSERT_EQ(detail.things.size(), 1u);
}

// A text that is no number gives 0, also when it follows a good one: Mood 1 and then x ends at 0.
// Integers must fit 32 bits, so 2147483648, one more than the maximum, gives 0 while -2147483648
// is kept. Plus signs, leading zeros and surrounding spaces are accepted, so " +007 " is 7, but
// "5.0" is no integer.
const std::vector<HumanCase> human_cases = {
    {"NothingGivenIsAllZero", ""},
    {"HydrationOutsideDamageIsTheVital", element("Hydration", "70"), 0, 70},
    {"HydrationInsideDamageIsDamage", "<DamageState>" + element("Hydration", "3") + "</DamageState>", 0, 0, 3},
    {"BothHydrations",
     element("Hydration", "70") + "<DamageState>" + element("Hydration", "3") + "</DamageState>", 0, 70, 3},
    {"DeeperInsideDamageStateIsNoDamage",
     "<DamageState><Parts>" + element("Hydration", "3") + "</Parts></DamageState>", 0, 0, 0},
    {"MoodInsideDamageIsIgnored", "<DamageState>" + element("Mood", "9") + "</DamageState>"},
    {"VitalAfterDamageStateEnds",
     "<DamageState>" + element("Brute", "1") + "</DamageState>" + element("Mood", "0.5"), 0, 0, 0, 0.5},
    {"SelfClosingDamageStateIsNoDamageState", "<DamageState/>" + element("Hydration", "5"), 0, 5},
    {"VitalsAreUnicodeTrimmed", element("Mood", "\xC2\xA0" "0.5\xE2\x80\x83"), 0, 0, 0, 0.5},
    {"VitalNotANumberIsZero", element("Mood", "happy")},
    {"VitalNan", element("Mood", "NaN"), 0, 0, 0, kNan},
    {"LaterVitalReplaces", element("Mood", "1") + element("Mood", "x")},
    {"HealthCurrent", element("HealthCurrent", "55"), 55},
    {"HealthCurrentNotANumberIsZero", element("HealthCurrent", "abc")},
    {"HealthCurrentInfinity", element("HealthCurrent", "-inf"), -kInf},
    {"HealthCurrentInsideDamageIsIgnored", "<DamageState>" + element("HealthCurrent", "5") + "</DamageState>"},
    {"Integers", element("DaysLived", " +007 ") + element("Currency", "-2147483648"), 0, 0, 0, 0, 7, INT32_MIN},
    {"IntegerOutOfRangeIsZero", element("DaysLived", "2147483648")},
    {"IntegerWithPointIsZero", element("Currency", "5.0")},
    {"IntegerInNonBreakingSpaces", element("DaysLived", "\xC2\xA0" "12\xC2\xA0"), 0, 0, 0, 0, 12},
};

INSTANTIATE_TEST_SUITE_P(WorldDetail, Humans, ::testing::ValuesIn(human_cases),
                         [](const auto& info) { return info.param.name; });

TEST(WorldDetail, OnlyExactTypesMakeHumansAndChips) {
  const WorldDetail detail = detail_of(world(all_things(
      thing("HumanSaveData", "") + thing("humanSaveData", element("Mood", "1")) +
      thing("HumanSaveDataX", "") + thing("ProgrammableChipSaveData", "") +
      thing("ProgrammableChip", element("SourceCode", "x")) + thing("", ""))));
  // Of the six things just one has the exact type of a human and one that of a chip. Other case or
  // a longer or shorter name makes a plain thing.
  EXPECT_EQ(detail.humans.size(), 1u);
  EXPECT_EQ(detail.chips.size(), 1u);
  EXPECT_EQ(detail.things.size(), 6u);
}

TEST(WorldDetail, HumanTextsAndSelfClosingChildren) {
  // OwnerSteamId and State keep their text when a self-closing one follows;
  // the text fields of every thing are emptied by one.
  const std::string filled = element("ReferenceId", "1") + element("PrefabName", "Character") +
                             element("CustomName", "Ada") + element("ParentReferenceId", "2") +
                             element("ParentSlotId", "3") + element("Quantity", "4") +
                             element("PipeNetworkId", "5") + element("OwnerSteamId", "765") +
                             element("State", "Dead") + element("PowerStored", "6") +
                             element("HealthCurrent", "7") + position("1", "1", "1");
  const std::string emptied =
      "<ReferenceId/><PrefabName/><CustomName/><ParentReferenceId/><ParentSlotId/><Quantity/><PipeNetworkId/>"
      "<OwnerSteamId/><State/><PowerStored/><HealthCurrent/><WorldPosition/>";
  // The filled children come first, so what remains afterwards shows which fields a later
  // self-closing element clears.
  const WorldDetail detail = detail_of(world(all_things(thing("HumanSaveData", filled + emptied))));
  ASSERT_EQ(detail.things.size(), 1u);
  const ThingDetail& t = detail.things[0];
  // Nothing but separators is left, so the texts joined by text_fields are all empty.
  EXPECT_EQ(text_fields(t), "||||");
  EXPECT_EQ(t.quantity, "");
  EXPECT_EQ(t.pipe_network_id, "");
  // Numbers and the position keep their earlier values, because a self-closing element has no text
  // that could be parsed and replace them.
  EXPECT_EQ(t.power_stored, 6.0);
  EXPECT_EQ(t.health_current, 7.0);
  EXPECT_EQ(t.position, (std::array<double, 3>{1, 1, 1}));
  ASSERT_EQ(detail.humans.size(), 1u);
  // The same self-closing element can thus clear a text of the thing and leave one of the human
  // alone.
  EXPECT_EQ(detail.humans[0].owner_steam_id, "765");
  EXPECT_EQ(detail.humans[0].state, "Dead");
  EXPECT_EQ(detail.humans[0].health_current, 7.0);
}

// ---------------------------------------------------------------------------
// Optional numbers of a thing: present when the text parses.

TEST(WorldDetail, PowerAndHealthArePresentWhenTheirTextParses) {
  struct Row {
    const char* name;
    std::string children;
    // nullopt is expected when the element is missing or its last text does not parse. NaN and
    // infinity do parse, so they count as present.
    std::optional<double> power;
    std::optional<double> health;
  };
  // The later text decides even when it fails: 5 and then x leaves the charge absent, not 5. An
  // unknown entity empties the whole text, so "&nbsp;5" has nothing left to parse.
  const Row rows[] = {
      {"neither given", "", std::nullopt, std::nullopt},
      {"numbers", element("PowerStored", "1e3") + element("HealthCurrent", "-0.5"), 1000.0, -0.5},
      {"not numbers are absent", element("PowerStored", "full") + element("HealthCurrent", "abc"), std::nullopt,
       std::nullopt},
      {"nan and infinity are present", element("PowerStored", "nan") + element("HealthCurrent", "Infinity"), kNan,
       kInf},
      {"unicode trimmed", element("PowerStored", "\xE3\x80\x80" "5\xC2\xA0"), 5.0, std::nullopt},
      {"character reference", element("PowerStored", "&#52;2"), 42.0, std::nullopt},
      {"unknown entity is empty, so absent", element("PowerStored", "&nbsp;5"), std::nullopt, std::nullopt},
      {"later failing text makes it absent", element("PowerStored", "5") + element("PowerStored", "x"),
       std::nullopt, std::nullopt},
      {"self-closing changes nothing", element("PowerStored", "5") + "<PowerStored/>", 5.0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WorldDetail detail = detail_of(world(all_things(thing("", row.children))));
    ASSERT_EQ(detail.things.size(), 1u);
    // Checks presence first and then the value, so an expected NaN is not confused with an absent
    // number.
    EXPECT_TRUE(same_optional(detail.things[0].power_stored, row.power));
    EXPECT_TRUE(same_optional(detail.things[0].health_current, row.health));
  }
}

TEST(WorldDetail, ThingTexts) {
  // Takes the rows as a vector of its own, so the one added below stays within this test.
  std::vector<CustomNameCase> rows = custom_name_cases();
  rows.push_back(
      {"inside DamageState it is ignored", "<DamageState>" + element("CustomName", "x") + "</DamageState>", ""});
  for (const CustomNameCase& row : rows) {
    SCOPED_TRACE(row.name);
    const WorldDetail detail = detail_of(world(all_things(thing("", row.children))));
    ASSERT_EQ(detail.things.size(), 1u);
    EXPECT_EQ(detail.things[0].custom_name, row.custom_name);
  }
}

TEST(WorldDetail, TypeIsTheLastRawTypeAttribute) {
  // When several attributes have the local name type, the last wins whatever its prefix. The value
  // is not unescaped, so "&amp;" stays, while an invalid byte is replaced.
  const WorldDetail detail = detail_of(world(all_things(
      "<ThingSaveData type=\"A\" xsi:type=\"B&amp;C\"></ThingSaveData>"
      "<ThingSaveData xsi:type=\"\"></ThingSaveData>"
      "<ThingSaveData xsi:type=\"D\xFF\"></ThingSaveData>")));
  ASSERT_EQ(detail.things.size(), 3u);
  EXPECT_EQ(detail.things[0].xsi_type, "B&amp;C");
  EXPECT_EQ(detail.things[1].xsi_type, "");  // counted as Unknown, kept empty
  EXPECT_EQ(detail.things[2].xsi_type, "D\xEF\xBF\xBD");
  // Each type occurs once, so the names follow in byte order.
  EXPECT_EQ(type_counts(detail.thing_type_counts), "B&amp;C 1, D\xEF\xBF\xBD 1, Unknown 1");
}

// ---------------------------------------------------------------------------
// Chips.

TEST(WorldDetail, ChipLineCountsCountLineFeeds) {
  struct Row {
    const char* name;
    std::string children;
    const char* source;
    // The number of line feeds plus one, or 0 when the source is empty.
    std::int32_t lines;
  };
  // A trailing line feed counts or not depending on how it is written. As "&#10;" it survives the
  // trimming and gives 2 lines; as a raw character it is trimmed away and leaves 1. A carriage
  // return stays in the source but adds no line.
  const Row rows[] = {
      {"no source", "", "", 0},
      {"one line", element("SourceCode", "yield"), "yield", 1},
      {"two line feeds", element("SourceCode", "a\nb\nc"), "a\nb\nc", 3},
      {"carriage returns are not counted", element("SourceCode", "a\r\nb\r\nc"), "a\r\nb\r\nc", 3},
      {"escaped line feed at the end counts", element("SourceCode", "a&#10;"), "a\n", 2},
      {"reader trims a raw trailing line feed", element("SourceCode", "a\n"), "a", 1},
      {"self-closing after filled empties it", element("SourceCode", "a\nb") + "<SourceCode/>", "", 0},
      {"unknown entity empties it", element("SourceCode", "a &foo; b"), "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WorldDetail detail = detail_of(world(all_things(thing("ProgrammableChipSaveData", row.children))));
    ASSERT_EQ(detail.chips.size(), 1u);
    // The stored source is compared as well as the count, which shows that carriage returns are
    // kept even though they are not counted.
    EXPECT_EQ(detail.chips[0].source_code, row.source);
    EXPECT_EQ(detail.chips[0].line_count, row.lines);
  }
}

// ---------------------------------------------------------------------------
// Atmospheres and their gases.

TEST(WorldDetail, AtmosphereGasesAreTheOtherNonZeroNumbers) {
  // Rows give the children of one atmosphere and the gases expected from them, written as describe
  // writes them.
  struct Row {
    const char* name;
    std::string children;
    const char* gases;
  };
  // A child of the atmosphere is a gas unless its name is a known field or an ignored one, its
  // text is no number, its value is zero, or it holds an element itself. Negative zero equals zero
  // and drops out; NaN does not, so it stays. Repeated names are not merged: Oxygen 1 and Oxygen 3
  // remain two entries in text order.
  const Row rows[] = {
      {"a gas", element("Oxygen", "12.5"), "Oxygen 12.500000"},
      {"zero, negative zero and words are no gas",
       element("Oxygen", "0") + element("Nitrogen", "-0.0") + element("Water", "hello"), ""},
      {"NaN is a gas", element("Pollutant", "nan"), "Pollutant nan"},
      {"unicode trimmed", element("Water", "\xC2\xA0" "2"), "Water 2.000000"},
      {"fields and ignored children are no gas",
       element("Volume", "8000") + element("Energy", "5") + element("ReferenceId", "3") +
           element("ThingReferenceId", "4") + element("NetworkReferenceId", "5") + element("AutoVent", "1") +
           element("PressureLock", "1") + element("AtmosphereType", "2") + element("CleanBurnRate", "0.5") +
           element("MothershipReferenceId", "12"),
       ""},
      {"in text order, names repeat", element("Oxygen", "1") + element("Volatiles", "2") + element("Oxygen", "3"),
       "Oxygen 1.000000, Volatiles 2.000000, Oxygen 3.000000"},
      {"only the atmosphere's own children", "<Mix>" + element("Hydrogen", "4") + "</Mix>", ""},
      {"axes of Direction are no gas",
       element("Direction", element("x", "0.2168066") + element("y", "-0.15") + element("z", "0.42")), ""},
      {"a child holding an element is no gas",
       "<Oxygen>5<Mark/></Oxygen><Water>6" + element("Part", "2") + "7</Water>" + element("Nitrogen", "1"),
       "Nitrogen 1.000000"},
      {"invalid UTF-8 in a name is replaced", element("Gas\xFF", "1"), "Gas\xEF\xBF\xBD 1.000000"},
      {"self-closing children change nothing", "<Oxygen/>" + element("Nitrogen", "1") + "<Volume/>",
       "Nitrogen 1.000000"},
      {"axes of Position are no gas", element("Position", element("x", "1") + element("y", "2")), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The record has to be wrapped in Atmospheres, as it is not read outside that section.
    const WorldDetail detail = detail_of(world(atmospheres(atmosphere(row.children))));
    ASSERT_EQ(detail.atmospheres.size(), 1u);
    EXPECT_EQ(describe(detail.atmospheres[0].gases), row.gases);
  }
}

TEST(WorldDetail, AtmosphereFieldsAndPosition) {
  const WorldDetail detail = detail_of(world(atmospheres(
      atmosphere(element("Volume", "abc") + element("Energy", "\xC2\xA0" "7") + position("1", "2", "3")) +
      atmosphere(element("Position", element("x", "4") + element("z", "6")) + "<Volume/>") +
      atmosphere(element("ReferenceId", "a&amp;b") + "<Position/>"))));
  ASSERT_EQ(detail.atmospheres.size(), 3u);
  // "abc" is no number, so the volume falls back to 0.
  EXPECT_EQ(detail.atmospheres[0].volume, 0.0);
  // The non-breaking space before the 7 is trimmed, as for the vitals of a human.
  EXPECT_EQ(detail.atmospheres[0].energy, 7.0);
  EXPECT_FALSE(detail.atmospheres[0].position.has_value());  // WorldPosition is not an atmosphere's
  // No y was written, so that axis is 0 while the position as a whole is present.
  EXPECT_EQ(detail.atmospheres[1].position, (std::array<double, 3>{4, 0, 6}));
  // Unlike the type attribute of a thing, the text of an identifier is unescaped.
  EXPECT_EQ(detail.atmospheres[2].reference_id, "a&b");
  // A self-closing Position does not count as one, so no origin is made up for it.
  EXPECT_FALSE(detail.atmospheres[2].position.has_value());
}

TEST(WorldDetail, AtmospheresOnlyInTheirSection) {
  // The amounts 1, 2 and 3 mark where each record lies: under the root, among the things and in
  // the Atmospheres section. Only the last place is read.
  const WorldDetail detail =
      detail_of(world(atmosphere(element("Oxygen", "1")) + all_things(atmosphere(element("Oxygen", "2"))) +
                      atmospheres(atmosphere(element("Oxygen", "3")))));
  ASSERT_EQ(detail.atmospheres.size(), 1u);
  EXPECT_EQ(describe(detail.atmospheres[0].gases), "Oxygen 3.000000");
}

// ---------------------------------------------------------------------------
// The planet's gas mix, from raw attributes.

TEST(WorldDetail, PlanetaryGasesComeFromRawValueAttributes) {
  // Rows give the content of GlobalGasMix.
  struct Row {
    const char* name;
    std::string mix;
    std::optional<std::string> gases;  // absent: no planetary atmosphere
  };
  // The attribute value is parsed as it stands, neither trimmed nor unescaped, so " 0.5" and
  // "&#49;" both give 0. A zero still counts as a gas here, whereas an atmosphere leaves it out.
  // Without a single gas there is no planetary record at all. Elements inside a gas add nothing,
  // so the Part and Deep values 9 and 8 do not appear.
  const Row rows[] = {
      {"zero is a gas", "<Oxygen Value=\"0\"/>", "Oxygen 0.000000"},
      {"leading space makes it zero", "<Oxygen Value=\" 0.5\"/>", "Oxygen 0.000000"},
      {"not unescaped", "<Oxygen Value=\"&#49;\"/>", "Oxygen 0.000000"},
      {"start tags count too", "<Oxygen Value=\"0.2\"></Oxygen><Volatiles Note=\"x\" Value=\"1e-3\"/>",
       "Oxygen 0.200000, Volatiles 0.001000"},
      {"without Value nothing", "<Oxygen Amount=\"1\"/>", std::nullopt},
      {"value name matched exactly", "<Oxygen value=\"1\"/>", std::nullopt},
      {"first Value counts, the rest is not read", "<Oxygen Value=\"2\" Value=\"3\"/>", "Oxygen 2.000000"},
      {"nested GlobalGasMix adds nothing", "<GlobalGasMix Value=\"1\"/>", std::nullopt},
      {"texts are ignored", "<Oxygen>5</Oxygen>", std::nullopt},
      {"the mix's Volume is no gas", "<Oxygen Value=\"0.2\"/><Volume Value=\"40000000000\" />", "Oxygen 0.200000"},
      {"only the mix's own children",
       "<Oxygen Value=\"0.2\"><Part Value=\"9\"/><Deep Value=\"8\"></Deep></Oxygen><Water Value=\"1\"/>",
       "Oxygen 0.200000, Water 1.000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WorldDetail detail = detail_of(world(planetary(row.mix)));
    // Ends the row's test when presence differs, since the check below dereferences the record.
    ASSERT_EQ(detail.planetary.has_value(), row.gases.has_value());
    if (row.gases) {
      EXPECT_EQ(describe(detail.planetary->gases), *row.gases);
    }
  }
}

TEST(WorldDetail, PlanetaryGasesOnlyInsideTheMix) {
  // Oxygen stands outside the planetary element, Nitrogen inside it but beside the mix, and
  // Pollutant after the mix has closed. The empty mix in between gives nothing and does not stop
  // the later one from being read.
  const WorldDetail detail = detail_of(world(
      "<Oxygen Value=\"1\"/>" + element("PlanetaryAtmosphere", "<Nitrogen Value=\"2\"/>") + planetary("") +
      element("PlanetaryAtmosphere", element("GlobalGasMix", "<Water Value=\"3\"/>") + "<Pollutant Value=\"4\"/>")));
  ASSERT_TRUE(detail.planetary.has_value());
  EXPECT_EQ(describe(detail.planetary->gases), "Water 3.000000");
}

// Calls the helper directly with the raw attribute part of a tag, which starts with the space
// after the element's name.
TEST(ReadGasAttribute, AnAttributeErrorBeforeValueIsAnError) {
  std::vector<GasAmount> gases;
  // Note=x has no quotes and comes before Value, so the scan fails before it finds the amount.
  auto broken = read_gas_attribute(gases, "Oxygen", " Note=x Value=\"1\"");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, WorldXmlError::Kind::Attribute);
  // The full message names the attribute at fault behind the general prefix, so a change to either
  // part shows here.
  EXPECT_EQ(to_string(broken.error()),
            "malformed world.xml attribute: the value of attribute Note is not in quotes");
  // After Value nothing more is read.
  ASSERT_TRUE(read_gas_attribute(gases, "Oxygen", " Value=\"1\" Note=x").has_value());
  // A single entry: the failed call before added nothing to the list.
  EXPECT_EQ(describe(gases), "Oxygen 1.000000");
}

// ---------------------------------------------------------------------------
// Rooms and identifier order.

TEST(WorldDetail, RoomsCountAndListTheirCells) {
  using testing::grid;
  // Mirrors the compared fields of a room detail, so whole lists of rooms can be checked in one
  // expectation.
  struct Room {
    std::string id;
    std::int32_t cell_count;
    std::vector<RoomCell> cells;
    // Compares field by field, which is what the vector comparison below relies on.
    bool operator==(const Room&) const = default;
  };
  struct Row {
    const char* name;
    std::string rooms;
    // In the reader's sorted order, which need not be the order of the rooms in the text.
    std::vector<Room> expected;
  };
  // Cells are gathered per id, not per element: two Room elements with id 5 holding two grids and
  // one give a single room of 3. The id is settled when the room ends, so grids before it count
  // and a second id takes them all. For the sort, "010" and "10" are both 10 and fall back to
  // bytes, where '0' comes before '1'; "abc" is no number and goes last.
  const Row rows[] = {
      {"rooms of one id share a count and their cells in order",
       room(element("RoomId", "5") + grid(1, 2, 3) + grid(4, 5, 6)) + room(element("RoomId", "5") + grid(7, 8, 9)),
       {{"5", 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}}},
      {"grids before the id count for it",
       room(element("Grids", grid(10, 20, -30) + grid(10, 20, -20)) + element("RoomId", "1")) +
           room(grid(0, 1, 0) + element("RoomId", "7") + grid(0, 2, 0)),
       {{"1", 2, {{10, 20, -30}, {10, 20, -20}}}, {"7", 2, {{0, 1, 0}, {0, 2, 0}}}}},
      {"the room's last id takes its cells",
       room(element("RoomId", "1") + grid(1, 1, 1) + element("RoomId", "2")), {{"2", 1, {{1, 1, 1}}}}},
      {"self-closing grid counts nothing", room(element("RoomId", "7") + "<Grid/><Grid x=\"1\" />"), {}},
      {"room without grids is left out", room(element("RoomId", "8")) + room(element("RoomId", "9") + grid(0, 0, 0)),
       {{"9", 1, {{0, 0, 0}}}}},
      {"a room without an id counts for none",
       room(element("RoomId", "1") + grid(3, 3, 3)) + room(grids(4)), {{"1", 1, {{3, 3, 3}}}}},
      {"RoomId inside a grid is not read",
       room(element("RoomId", "1") + "<Grid>" + element("RoomId", "2") + "</Grid>"), {{"1", 1, {{0, 0, 0}}}}},
      {"axes missing, not whole or out of range are 0",
       room(element("RoomId", "1") + "<Grid><z>-2147483648</z><x>+7</x></Grid>" +
            "<Grid><x>1.5</x><y>2147483648</y><z>abc</z></Grid>" + "<Grid><x> 4 </x><y>&#32;5</y><z>0x1</z></Grid>"),
       {{"1", 3, {{7, 0, -2147483648}, {0, 0, 0}, {4, 0, 0}}}}},
      {"only the grid's own children are axes",
       room(element("RoomId", "1") + "<Grid><Offset><x>9</x></Offset><y>3</y></Grid><Grid x=\"1\" y=\"2\"></Grid>"),
       {{"1", 2, {{0, 3, 0}, {0, 0, 0}}}}},
      {"ids are texts, not trimmed by unicode", room(element("RoomId", "\xC2\xA0" "1") + grids(1)),
       {{"\xC2\xA0" "1", 1, {{0, 0, 0}}}}},
      {"ordered by numeric value, then bytes",
       room(element("RoomId", "10") + grids(1)) + room(element("RoomId", "9") + grids(1)) +
           room(element("RoomId", "abc") + grids(1)) + room(element("RoomId", "010") + grids(1)),
       {{"9", 1, {{0, 0, 0}}}, {"010", 1, {{0, 0, 0}}}, {"10", 1, {{0, 0, 0}}}, {"abc", 1, {{0, 0, 0}}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WorldDetail detail = detail_of(world(rooms(row.rooms)));
    std::vector<Room> got;
    // Copied into the local type for comparison; the reader's order is kept, so sorting is under
    // test too.
    for (const RoomDetail& r : detail.rooms) got.push_back({r.room_id, r.cell_count, r.cells});
    EXPECT_EQ(got, row.expected);
  }
}

TEST(NumericIdLess, OrdersByValueThenBytes) {
  // Each row sorts strictly before the next.
  const std::vector<std::string> ordered = {
      "-9223372036854775808", "-05", "-5", "2", "3", "+7", "007", "7", "10",
      "9223372036854775806",
      // Not numbers, or out of range, all count as the largest value.
      "", "+", "1 ", "1.0", "9223372036854775807", "9223372036854775808", "A", "a", "abc", "\xC3\xA9",
  };
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    SCOPED_TRACE(ordered[i]);
    // No id comes before itself, as a comparison used for sorting requires.
    EXPECT_FALSE(numeric_id_less(ordered[i], ordered[i]));
    // Takes each later entry and not just the neighbour, so a comparison that is right for
    // adjacent ids but not transitive is caught.
    for (std::size_t j = i + 1; j < ordered.size(); ++j) {
      EXPECT_TRUE(numeric_id_less(ordered[i], ordered[j])) << " before " << ordered[j];
      EXPECT_FALSE(numeric_id_less(ordered[j], ordered[i])) << " after " << ordered[j];
    }
  }
}

// ---------------------------------------------------------------------------
// Sections and nesting.

TEST(WorldDetail, ThingsAreReadOnlyInAllThings) {
  // Four humans are written and one is read. Those directly under the root, before and after
  // AllThings, and the one under Other are skipped, while the one in a Group within AllThings
  // counts: depth inside the section does not matter.
  const WorldDetail detail = detail_of(world(
      thing("HumanSaveData", "") + element("Other", thing("HumanSaveData", "")) +
      all_things("<Group>" + thing("HumanSaveData", element("ReferenceId", "deep")) + "</Group>") +
      thing("HumanSaveData", "")));
  ASSERT_EQ(detail.humans.size(), 1u);
  EXPECT_EQ(detail.humans[0].reference_id, "deep");
  EXPECT_EQ(detail.things.size(), 1u);
}

TEST(WorldDetail, SectionsSwitchOnTheirStartTagsAtAnyDepth) {
  // The sections lie at different depths under invented wrappers, which shows that their start
  // tags are enough and no fixed path is needed.
  const WorldDetail detail = detail_of(world(
      "<Saved><Deeper>" + all_things(thing("A", "")) + "</Deeper>" +
      element("Wrapper", atmospheres(atmosphere(element("Oxygen", "1")))) +
      element("Wrapper", rooms(room(element("RoomId", "3") + grids(1)))) + "</Saved>"));
  EXPECT_EQ(detail.things.size(), 1u);
  EXPECT_EQ(detail.atmospheres.size(), 1u);
  EXPECT_EQ(detail.rooms.size(), 1u);
}

TEST(WorldDetail, SectionNameInsideARecordIsAChild) {
  // Rooms inside a thing switches to the Rooms section; the thing stays open
  // but its end tag is read in a section that does not know it, so it is lost.
  const WorldDetail detail = detail_of(world(all_things(
      thing("A", element("ReferenceId", "1")) +
      thing("B", element("ReferenceId", "2") + rooms(room(element("RoomId", "4") + grids(1)))))));
  // The first thing had ended before the switch, so it is kept.
  ASSERT_EQ(detail.things.size(), 1u);
  EXPECT_EQ(detail.things[0].reference_id, "1");
  // The room is complete even though its section began inside a thing.
  ASSERT_EQ(detail.rooms.size(), 1u);
}

TEST(WorldDetail, NestedThingDiscardsTheOuterOne) {
  // The end of the inner thing closes the record. The outer CustomName and end tag that follow
  // then find no open thing.
  const WorldDetail detail = detail_of(world(all_things(
      "<ThingSaveData xsi:type=\"HumanSaveData\">" + element("ReferenceId", "outer") + element("Mood", "1") +
      thing("Inner", element("PrefabName", "Inner")) + element("CustomName", "lost") + "</ThingSaveData>")));
  ASSERT_EQ(detail.things.size(), 1u);
  // Empty, so nothing read for the outer thing carries over into the inner one.
  EXPECT_EQ(detail.things[0].reference_id, "");
  EXPECT_EQ(detail.things[0].prefab, "Inner");
  EXPECT_EQ(detail.things[0].custom_name, "");
  // The outer thing had the human type and a Mood, but it never ended as a record, so no human is
  // made of it.
  EXPECT_TRUE(detail.humans.empty());
  // The discarded type must not be counted either, or the counts would exceed the things listed.
  ASSERT_EQ(detail.thing_type_counts.size(), 1u);
  EXPECT_EQ(detail.thing_type_counts[0].type, "Inner");
}

TEST(WorldDetail, RecordsStillOpenAtTheEndAreDropped) {
  // Elements left open at the end of the input are no XML error.
  const WorldDetail detail = detail_of(
      "<WorldData><AllThings>" + thing("A", "") + "<ThingSaveData><ReferenceId>1</ReferenceId>");
  // The closed thing stays; the one still open at the end of the text is not added, although its
  // ReferenceId had been read.
  EXPECT_EQ(detail.things.size(), 1u);
  const WorldDetail open_atmosphere = detail_of("<WorldData><Atmospheres><AtmosphereSaveData><Oxygen>1</Oxygen>");
  EXPECT_TRUE(open_atmosphere.atmospheres.empty());
  // Both the id and a grid are complete, but cells are handed to a room when its element ends,
  // which never happens here.
  const WorldDetail open_room = detail_of("<WorldData><Rooms><Room><RoomId>1</RoomId><Grid></Grid>");
  EXPECT_TRUE(open_room.rooms.empty());
}

// ---------------------------------------------------------------------------
// Rejected documents.

class Rejected : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(Rejected, MalformedDocumentsAndThingAttributes) {
  // Parses directly, without detail_of, which would report the expected error as a failure.
  expect_rejected(parse_world_detail(GetParam().xml), GetParam());
}

// The shared cases hold for both world readers. The extra one is about the gas mix: its first
// Value has no "=", and that error comes before a usable amount.
INSTANTIATE_TEST_SUITE_P(WorldDetail, Rejected,
                         ::testing::ValuesIn(rejected_world_cases_and({
                             {"PlanetaryGasAttributeBeforeValue", world(planetary("<Oxygen Value Value=\"1\"/>")),
                              WorldXmlError::Kind::Attribute},
                         })),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorldDetail, AttributesOutsideThingsAndTheMixAreNotRead) {
  // Each tag here with an unquoted, repeated or valueless attribute belongs to an element whose
  // attributes the reader does not look at. Reading them would turn this document into an
  // attribute error.
  const WorldDetail detail = detail_of(world(
      "<Other a=1 a=2/>" + all_things("<Group a=b>" + thing("A", "<PrefabName bad>X</PrefabName>") + "</Group>") +
      atmospheres("<AtmosphereSaveData a=b>" + element("Oxygen", "1") + "</AtmosphereSaveData>") +
      element("PlanetaryAtmosphere", "<GlobalGasMix a=b></GlobalGasMix>") +
      rooms("<Room a=b>" + element("RoomId", "1") + "<Grid c=d></Grid></Room>")));
  ASSERT_EQ(detail.things.size(), 1u);
  // The malformed attribute sits on a field of the thing, not on the thing's own tag, so the
  // field's text is still read.
  EXPECT_EQ(detail.things[0].prefab, "X");
  EXPECT_EQ(detail.atmospheres.size(), 1u);
  EXPECT_EQ(detail.rooms.size(), 1u);
}

// ---------------------------------------------------------------------------
// Reading from a save archive.

TEST(LoadWorldDetail, ReadsWorldXmlOfTheSave) {
  testing::TempDir dir;
  // Uses the same document as the first test, so the sizes below are the ones known from there.
  const auto save = write_world_save(dir.path() / "World.save", kCompactWorld);
  auto detail = load_world_detail(save);
  ASSERT_TRUE(detail.has_value()) << to_string(detail.error());
  EXPECT_EQ(detail->things.size(), 3u);
  EXPECT_EQ(detail->humans.size(), 1u);
}

// A thing's fields as one line, NaN and absent numbers told apart.
std::string thing_fields(const ThingDetail& thing) {
  // A NaN prints as some form of "nan" and an absent number as "-", so comparing lines works where
  // comparing the numbers would fail.
  const auto number = [](std::optional<double> value) { return value ? std::to_string(*value) : std::string("-"); };
  std::string out = thing.reference_id + "|" + thing.prefab + "|" + thing.custom_name + "|" + thing.xsi_type + "|" +
                    thing.quantity + "|" + thing.parent_reference_id + "|" + thing.parent_slot_id + "|" +
                    thing.pipe_network_id + "|" + number(thing.power_stored) + "|" + number(thing.health_current);
  // Adds three more columns only when there is a position, so a missing one differs from a
  // position at the origin.
  if (thing.position) {
    for (const double axis : *thing.position) out += "|" + std::to_string(axis);
  }
  return out;
}

struct CollectedThings final : ThingDetailSink {
  // Turns the thing into text at once instead of keeping the reference, so nothing depends on how
  // long the reader keeps the object.
  void add(ThingDetail& thing) override { lines.push_back(thing_fields(thing)); }
  std::vector<std::string> lines;
};

// Handed to a sink, the things arrive as they end, in the order the detail
// keeps them otherwise, and the detail keeps none; its other records are the
// same.
TEST(LoadWorldDetail, ThingsGoToTheSinkInTheirOrder) {
  testing::TempDir dir;
  // Both loads read this one archive, so any difference between their results comes from the use
  // of the sink.
  const auto save = testing::write_save_zip(dir.path() / "World.save", {{"world.xml", testing::varied_world(40)}});
  auto kept = load_world_detail(save);
  ASSERT_TRUE(kept.has_value()) << to_string(kept.error());
  // Must outlive the load below, which calls add on it for each finished thing.
  CollectedThings sink;
  auto handed = load_world_detail(save, sink);
  ASSERT_TRUE(handed.has_value()) << to_string(handed.error());

  std::vector<std::string> expected;
  for (const ThingDetail& thing : kept->things) expected.push_back(thing_fields(thing));
  // Compares the lines in order, so a thing that is missing, doubled or out of place fails.
  EXPECT_EQ(sink.lines, expected);
  // A thing goes to the sink or into the detail, not to both.
  EXPECT_TRUE(handed->things.empty());
  ASSERT_EQ(handed->humans.size(), kept->humans.size());
  // Needed before the loop below, which uses one index for both lists of chips.
  ASSERT_EQ(handed->chips.size(), kept->chips.size());
  for (std::size_t i = 0; i < kept->chips.size(); ++i) {
    EXPECT_EQ(handed->chips[i].source_code, kept->chips[i].source_code);
  }
  EXPECT_EQ(handed->atmospheres.size(), kept->atmospheres.size());
  EXPECT_EQ(handed->rooms.size(), kept->rooms.size());
  EXPECT_EQ(handed->thing_type_counts.size(), kept->thing_type_counts.size());
  // The product is 0 as soon as one of the four lists is empty. Without this check the comparisons
  // above could pass by comparing nothing with nothing.
  EXPECT_GT(kept->humans.size() * kept->chips.size() * kept->atmospheres.size() * kept->rooms.size(), 0u)
      << "the world has every kind of record";
}

TEST(LoadWorldDetail, FailuresKeepTheInnerTexts) {
  testing::TempDir dir;
  // Each row is a save that cannot be loaded, together with what its error is expected to say.
  for (const UnreadableSave& row : write_unreadable_saves(dir.path())) {
    SCOPED_TRACE(row.name);
    auto detail = load_world_detail(row.save);
    ASSERT_FALSE(detail.has_value());
    // Checks the error against the row, while the sink overload below only has to match this first
    // error.
    expect_load_failure(detail.error(), row);
    CollectedThings sink;
    auto handed = load_world_detail(row.save, sink);
    ASSERT_FALSE(handed.has_value());
    // Both overloads must report a failure in the same words, so callers may switch between them
    // without new error texts.
    EXPECT_EQ(to_string(handed.error()), to_string(detail.error()));
  }
}

}  // namespace
}  // namespace stationeers
