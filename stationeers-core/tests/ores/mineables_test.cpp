/*
 * Checks how the ore table is built: builtin rows first, then the rows of mineables.xml laid over
 * them, keyed by a CRC of the vein name. Text goes through the attribute reader, then the file
 * parser, then the loader that finds the file on disk, and the tests cover each level. Bad numbers
 * fall back to defaults, while broken markup or attribute lists fail with an error whose kind and
 * text are checked.
 */
#include "stationeers/ores/mineables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stationeers/ores/vein_rules.hpp"  // read_minables_sections, the other reader of OreVein tags
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

// Parses over the builtin rows, so a result holds those 35 rows as well. The error text is only
// evaluated when the expectation fails, so error() is not called on a success.
MineableTable parse(std::string_view xml) {
  MineableTable table = builtin_mineables();
  auto parsed = parse_mineables_xml(table, xml);
  EXPECT_TRUE(parsed.has_value()) << to_string(parsed.error());
  return table;
}

TEST(MineableId, IsTheIeeeCrcOfTheNameBytes) {
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits. It fixes the
  // polynomial, the bit order and the final inversion at once.
  EXPECT_EQ(mineable_id("123456789"), 0xCBF43926u);
  EXPECT_EQ(mineable_id("IronSurface"), 0x9C154753u);
  EXPECT_EQ(mineable_id("DefaultIronVein"), 0x47E0F8ACu);
  EXPECT_EQ(mineable_id("DefaultGeyserHydrogenVein"), 0xC7E55A6Du);
}

TEST(BuiltinMineables, HoldsThirtyFiveDistinctRowsOfWeightOne) {
  // The size also proves that the ids are distinct, since two names with the same id would share
  // one row.
  MineableTable table = builtin_mineables();
  ASSERT_EQ(table.size(), 35u);
  const MineableDef& iron = table.at(0x9C154753u);
  EXPECT_EQ(iron.vein_name, "IronSurface");
  EXPECT_EQ(iron.ore_name, "Iron");
  EXPECT_EQ(iron.weight, 1.0f);
  EXPECT_EQ(iron.max_size, 254u);
  EXPECT_EQ(iron.min_drop, 1u);
  EXPECT_EQ(iron.max_drop, 1u);
}

TEST(ParseMineables, OverlaysAndAddsRows) {
  MineableTable table = parse(R"(<Root><Minables><OreVein Id="OnlyAnId"/></Minables>
      <OreVein Id="IronSurface" Type="Copper"/>
      <OreVein Id="Extra" Type="Gold" Weight="2.5" MaxSize="+12" MinDropQuantity="3" MaxDropQuantity="7"></OreVein>
      <OreVein Id="Twice" Type="Lead" Weight="1"/><OreVein Id="Twice" Type="Tin" Weight="4"/>
      <OreVein Id="" Type="Gold"/><OreVein Id="NoType" Type=""/>
      <OreVein Id="A&amp;B" Type="Ice"/></Root>)");
  // Three ids are new: Extra, Twice and A&amp;B. The veins with a missing or empty Id or Type add
  // nothing and raise no error.
  EXPECT_EQ(table.size(), 35u + 3u);
  const MineableDef& iron = table.at(0x9C154753u);
  EXPECT_EQ(iron.ore_name, "Copper");
  // A file row replaces the builtin one as a whole: the missing Weight takes the file default of
  // 10 and does not keep the builtin 1.
  EXPECT_EQ(iron.weight, 10.0f);
  const MineableDef& extra = table.at(mineable_id("Extra"));
  EXPECT_EQ(extra.weight, 2.5f);
  EXPECT_EQ(extra.max_size, 12u);
  EXPECT_EQ(extra.min_drop, 3u);
  EXPECT_EQ(extra.max_drop, 7u);
  // Of two rows with the same Id, the later one wins.
  EXPECT_EQ(table.at(mineable_id("Twice")).ore_name, "Tin");
  // Attribute values are raw: the entity stays as its five characters.
  EXPECT_EQ(table.at(mineable_id("A&amp;B")).vein_name, "A&amp;B");
}

TEST(ParseMineables, BadNumbersTakeTheirDefaults) {
  struct Row {
    const char* name;
    const char* attributes;
    float weight;
    std::uint32_t max_size;
    std::uint32_t max_drop;
  };
  // A number that does not read costs only that attribute, and the row is still added. A size of
  // -1 must not wrap to a huge unsigned value, and 4294967296 is one more than 32 bits can hold.
  const Row rows[] = {
      {"word weight", R"(Weight="abc")", 10.0f, 254, 1},
      {"negative size", R"(MaxSize="-1")", 10.0f, 254, 1},
      {"size past u32", R"(MaxSize="4294967296")", 10.0f, 254, 1},
      {"empty size", R"(MaxSize="")", 10.0f, 254, 1},
      {"fractional drop", R"(MaxDropQuantity="7.5")", 10.0f, 254, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MineableTable table = parse(std::string("<OreVein Id=\"V\" Type=\"O\" ") + row.attributes + "/>");
    const MineableDef& def = table.at(mineable_id("V"));
    EXPECT_EQ(def.weight, row.weight);
    EXPECT_EQ(def.max_size, row.max_size);
    EXPECT_EQ(def.max_drop, row.max_drop);
  }
}

TEST(ParseMineables, ErrorsLeaveNoTable) {
  MineableTable table = builtin_mineables();
  auto repeated = parse_mineables_xml(table, R"(<OreVein Id="V" Type="A" Type="B"/>)");
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().kind, MineablesError::Kind::Attribute);
  // rfind with position 0 can only match at the start, so a result of 0 means that the message
  // begins with this prefix.
  EXPECT_EQ(to_string(repeated.error()).rfind("malformed mineables.xml attribute: ", 0), 0u);

  auto mismatched = parse_mineables_xml(table, R"(<a><OreVein Id="V" Type="A"/></b>)");
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(to_string(mismatched.error()).rfind("malformed mineables.xml: ", 0), 0u);
}

// An attribute list that does not read fails with the attribute reader's own
// words, which both file readers then put after theirs.
TEST(ParseOreVeinAttributes, AListThatDoesNotReadGivesTheReadersText) {
  struct Row {
    const char* name;
    const char* attributes;
    const char* text;
  };
  const Row rows[] = {
      {"a repeated name", R"( Id="V" Type="A" Type="B")", "attribute Type appears twice"},
      {"a value without quotes", R"( Id=V Type="A")", "the value of attribute Id is not in quotes"},
      {"a name without a value", R"( Id="V" Type)", "attribute Type has no value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_ore_vein_attributes(row.attributes);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(to_string(parsed.error()), row.text);
    // An empty table is enough, since the parse must fail on its only element.
    MineableTable table;
    const auto file = parse_mineables_xml(table, "<OreVein" + std::string(row.attributes) + "/>");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(to_string(file.error()), std::string("malformed mineables.xml attribute: ") + row.text);
    // The second reader must give the same words after its own prefix, which holds as long as both
    // take the text from the shared attribute reader.
    const auto sections = read_minables_sections("<D><OreVein" + std::string(row.attributes) + "/></D>");
    ASSERT_FALSE(sections.has_value());
    EXPECT_EQ(to_string(sections.error()), std::string("malformed XML attribute: ") + row.text);
  }
  // A list that reads is never an error, even when it defines nothing.
  for (const char* attributes : {"", R"( Id="V")", R"( Id="" Type="Iron")", R"( Id="V" Type="Iron" Weight="x")"}) {
    SCOPED_TRACE(attributes);
    EXPECT_TRUE(parse_ore_vein_attributes(attributes).has_value());
  }
}

TEST(LoadMineables, ReadsTheInstallationFileOverTheBuiltinRows) {
  testing::TempDir dir;
  dir.write_file("Data/mineables.xml", R"(<OreVein Id="IronSurface" Type="Copper"/>)");
  auto table = load_mineables(dir.path());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size(), 35u);
  EXPECT_EQ(table->at(0x9C154753u).ore_name, "Copper");
}

TEST(LoadMineables, AFaultAfterGoodRowsGivesNoTable) {
  struct Row {
    const char* name;
    const char* xml;
    MineablesError::Kind kind;
  };
  // Both files hold a usable row before the fault. The loader must still return an error and not a
  // table with only the early rows applied.
  const Row rows[] = {
      {"mismatched end tag", R"(<Root><OreVein Id="IronSurface" Type="Copper"/></Root ><a></b>)", MineablesError::Kind::Xml},
      {"repeated attribute", R"(<OreVein Id="Extra" Type="Gold"/><OreVein Id="V" Type="A" Type="B"/>)",
       MineablesError::Kind::Attribute},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    dir.write_file("Data/mineables.xml", row.xml);
    auto table = load_mineables(dir.path());
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().kind, row.kind);
  }
}

TEST(ParseMineables, WeightsTakeTheFloatGrammarWithInfinityAndNan) {
  MineableTable table = parse(R"(<OreVein Id="A" Type="O" Weight="inf"/><OreVein Id="B" Type="O" Weight="nan"/>
      <OreVein Id="C" Type="O" Weight="-2.5e1"/><!-- <OreVein Id="D" Type="O"/> -->)");
  EXPECT_TRUE(std::isinf(table.at(mineable_id("A")).weight));
  // NaN is not equal to itself, so EXPECT_EQ could not check this weight.
  EXPECT_TRUE(std::isnan(table.at(mineable_id("B")).weight));
  EXPECT_EQ(table.at(mineable_id("C")).weight, -25.0f);
  // The vein with Id D stands inside an XML comment and must not be read.
  EXPECT_EQ(table.count(mineable_id("D")), 0u);
}

TEST(LoadMineables, MissingFileOrFolderIsARead) {
  testing::TempDir dir;
  auto missing = load_mineables(dir.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()),
            "could not read mineables.xml at " + dir.path().string() + "/Data/mineables.xml: No such file or directory");
  // A folder with the file's name makes the path exist but not be readable as a file, and it
  // counts as the same kind of error as a missing file.
  std::filesystem::create_directories(dir.path() / "Data" / "mineables.xml");
  auto folder = load_mineables(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, MineablesError::Kind::Read);
}

TEST(OreNameForId, NamesUnknownIdsInUpperCaseHex) {
  MineableTable table = builtin_mineables();
  EXPECT_EQ(ore_name_for_id(table, 0x9C154753u), "Iron");
  // The id is padded to eight hex digits, so 255 becomes 000000FF.
  EXPECT_EQ(ore_name_for_id(table, 255), "Unknown (0x000000FF)");
  EXPECT_EQ(ore_name_for_id(table, 3735928559u), "Unknown (0xDEADBEEF)");
}

}  // namespace
}  // namespace stationeers
