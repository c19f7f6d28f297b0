/*
 * Checks how mineables XML becomes placement rules and vein definitions, first in memory and then
 * from files in an installation tree. Small helpers turn the parsed rules into lists of strings,
 * so that an expectation compares order, repeats and conditions in one step. The tests cover
 * reading one document, merging a world's rules with the base rules, picking the definitions a
 * rule can draw from, and the errors that end a read. The merge tests share one base document,
 * which the file tests also write to disk as mineables.xml.
 */
#include "stationeers/ores/vein_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stationeers/paths.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

using Kind = PlacementCondition::Kind;

// A failed build is recorded without stopping the test, and the empty rules returned then keep the
// caller from reading a value that is not there.
VeinRules build(std::string_view mineables, std::optional<std::string_view> world = std::nullopt) {
  auto rules = build_vein_rules(mineables, world);
  EXPECT_TRUE(rules.has_value()) << to_string(rules.error());
  return rules ? std::move(*rules) : VeinRules{};
}

// Reads one document without the merge step, so a test sees the rules just as the reader closed
// them.
std::vector<PlacementRule> rules_of(std::string_view xml) {
  auto sections = read_minables_sections(xml);
  EXPECT_TRUE(sections.has_value()) << to_string(sections.error());
  return sections ? std::move(sections->rules) : std::vector<PlacementRule>{};
}

std::vector<std::string> ids(const std::vector<PlacementRule>& rules) {
  std::vector<std::string> out;
  for (const PlacementRule& rule : rules) out.push_back(rule.id);
  return out;
}

// A condition in a comparable form: kind, then its one field.
std::string describe(const PlacementCondition& c) {
  switch (c.kind) {
    case Kind::Surface:
      return c.flag ? "Surface true" : "Surface false";
    case Kind::DepthEqual:
      // std::to_string prints a float with six decimals, so a depth of 100 is expected as
      // "100.000000" and a NaN as "nan". Comparing text also lets a NaN match, which a comparison
      // of floats would not.
      return "Depth = " + std::to_string(c.value);
    case Kind::DepthGreater:
      return "Depth > " + std::to_string(c.value);
    case Kind::DepthLess:
      return "Depth < " + std::to_string(c.value);
    case Kind::Difficulty:
      return "Difficulty " + c.id;
    case Kind::Region:
      return "Region " + c.id;
  }
  // Needed for a kind outside the enumerators above; without it control would run off the end of
  // the function.
  return {};
}

std::vector<std::string> conditions(const PlacementRule& rule) {
  std::vector<std::string> out;
  for (const PlacementCondition& c : rule.conditions) out.push_back(describe(c));
  return out;
}

using Names = std::vector<std::string>;

// Rule A has a condition, two vein names and a density other than 1, so a merge test can tell
// which of the three a world rule inherits. Rule B has no condition and a single vein name.
constexpr std::string_view kBaseA = R"(<GameData>
  <OreVein Id="X" Type="Iron" Weight="2"/>
  <OreVein Id="Y" Type="Gold"/>
  <OreVein Id="Z" Type="Lead"/>
  <Minables Id="A" OreDensity="2"><Surface Value="true"/><OreVein Id="X"/><OreVein Id="Y"/></Minables>
  <Minables Id="B" OreDensity="3"><OreVein Id="Z"/></Minables>
</GameData>)";

TEST(BuildVeinRules, AWorldRuleRefinesTheBaseRuleOfItsId) {
  VeinRules rules = build(kBaseA, R"(<World><Minables Id="A"><Depth Depth="100" Operator="Less"/></Minables></World>)");
  ASSERT_EQ(rules.rules.size(), 1u);  // B is named by no world rule
  const PlacementRule& a = rules.rules[0];
  EXPECT_EQ(a.id, "A");
  // Conditions add up over the merge, the base rule's first and the world rule's after them, while
  // the vein names carry over only because the world rule gives none.
  EXPECT_EQ(conditions(a), (Names{"Surface true", "Depth < 100.000000"}));
  EXPECT_EQ(a.vein_names, (Names{"X", "Y"}));
  EXPECT_EQ(a.ore_density, 1.0f);  // the world rule's default, not the base rule's 2
}

// C has no base rule to refine and stands as written. The first A names a vein of its own, Z,
// which pushes out X and Y; the second A names none and gets them back from the base, so the first
// merge has not changed the base rule.
TEST(BuildVeinRules, WorldVeinNamesReplaceTheBaseRulesAndOrderIsTheWorlds) {
  VeinRules rules = build(kBaseA, R"(<World>
      <Minables Id="C" OreDensity="0.5"><OreVein Id="Y"/></Minables>
      <Minables Id="A" OreDensity="4"><OreVein Id="Z"/></Minables>
      <Minables Id="A"><Region Id="R1"/></Minables>
    </World>)");
  EXPECT_EQ(ids(rules.rules), (Names{"C", "A", "A"}));
  EXPECT_EQ(rules.rules[0].vein_names, Names{"Y"});
  EXPECT_EQ(rules.rules[0].ore_density, 0.5f);
  EXPECT_EQ(rules.rules[1].vein_names, Names{"Z"});
  EXPECT_EQ(rules.rules[1].ore_density, 4.0f);
  EXPECT_EQ(conditions(rules.rules[1]), Names{"Surface true"});
  // The id given twice is merged twice with the same base rule.
  EXPECT_EQ(rules.rules[2].vein_names, (Names{"X", "Y"}));
  EXPECT_EQ(conditions(rules.rules[2]), (Names{"Surface true", "Region R1"}));
}

TEST(BuildVeinRules, WorldFilesWithoutRulesOrWithOnlyTheirOwn) {
  // A world text that is present but holds no rule gives an empty rule list. That differs from
  // passing no world at all, where the base rules apply.
  EXPECT_TRUE(build(kBaseA, "<World><Size>4096</Size></World>").rules.empty());
  EXPECT_TRUE(build(kBaseA, "").rules.empty());
  VeinRules own = build(kBaseA, R"(<World><Minables Id="Q"><OreVein Id="X"/></Minables></World>)");
  EXPECT_EQ(ids(own.rules), Names{"Q"});
  // The world file's vein types are not the installation's.
  VeinRules defs = build(kBaseA, R"(<World><OreVein Id="W" Type="Tin"/></World>)");
  // The world text defines W with a type, yet the lookup finds nothing, because definitions are
  // taken from the mineables text alone.
  EXPECT_FALSE(defs.find_definition("W"));
}

TEST(BuildVeinRules, WithoutAWorldFileRulesKeepTheirDocumentOrder) {
  // A hash map's order would make the veins differ between runs.
  VeinRules rules = build(R"(<D>
      <Minables Id="m3"><OreVein Id="a"/></Minables>
      <Minables Id="m0"/>
      <Minables Id="m1"><OreVein Id="first"/></Minables>
      <Minables Id="m2"></Minables>
      <Minables Id="m1" OreDensity="7"><OreVein Id="last"/></Minables>
    </D>)");
  // m0 is missing because a self-closed Minables opens no rule, while m2 stays, since it has an
  // end tag even though it is empty. The repeated m1 keeps the place of its first mention and
  // takes the contents of its last, so the order is m3, m1, m2 and not m3, m2, m1.
  EXPECT_EQ(ids(rules.rules), (Names{"m3", "m1", "m2"}));
  EXPECT_EQ(rules.rules[1].vein_names, Names{"last"});
  EXPECT_EQ(rules.rules[1].ore_density, 7.0f);
}

TEST(BuildVeinRules, DefinitionsAreUniqueByNameAndTheLaterWins) {
  VeinRules rules = build(R"(<D><OreVein Id="b" Type="Iron"/><OreVein Id="a" Type="Gold" MaxSize="9"/>
      <OreVein Id="b" Type="Copper" Weight="3"/><OreVein Id="c"/></D>)");
  // Four elements give two definitions: the second b replaces the first, and c has no Type and is
  // left out.
  ASSERT_EQ(rules.definitions.size(), 2u);
  const auto b = rules.find_definition("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(rules.definitions[*b].ore_name, "Copper");
  EXPECT_EQ(rules.definitions[*b].weight, 3.0f);
  EXPECT_EQ(rules.definitions[*b].id, mineable_id("b"));
  EXPECT_EQ(rules.definitions[*rules.find_definition("a")].max_size, 9u);
  EXPECT_FALSE(rules.find_definition("c"));
}

// A candidate is made for each vein name that has a definition, in the rule's order. "nothing" and
// the empty name have none and drop out, so five names leave Y, X, Y. The repeat matters because
// each candidate brings its weight to the draw: Y counts twice there.
TEST(RuleCandidates, FollowTheVeinNamesRepeatsIncluded) {
  VeinRules rules = build(R"(<D><OreVein Id="X" Type="Iron"/><OreVein Id="Y" Type="Gold"/>
      <Minables Id="A"><OreVein Id="Y"/><OreVein Id="nothing"/><OreVein Id=""/><OreVein Id="X"/><OreVein Id="Y"/>
      </Minables></D>)");
  ASSERT_EQ(rules.rules.size(), 1u);
  EXPECT_EQ(rules.rules[0].vein_names, (Names{"Y", "nothing", "", "X", "Y"}));
  std::vector<MineableDef> candidates = rule_candidates(rules, rules.rules[0]);
  Names names;
  for (const MineableDef& def : candidates) names.push_back(def.vein_name);
  EXPECT_EQ(names, (Names{"Y", "X", "Y"}));
}

// One document and what the reader should make of it. The fields starting with first_ describe
// only the first rule, and their defaults fit a rule without conditions or vein names whose
// density is not given, so a row can leave off its tail.
struct ShapeCase {
  std::string name;
  std::string xml;
  Names rule_ids;
  Names first_conditions = {};
  Names first_vein_names = {};
  float first_density = 1.0f;
};

class ReadMinablesShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ReadMinablesShapes, ReadsTheRulesItShould) {
  const ShapeCase& c = GetParam();
  std::vector<PlacementRule> rules = rules_of(c.xml);
  // This has to be an assertion that stops the test, because the lines below index the first rule.
  // A row that expects no rules ends at the return.
  ASSERT_EQ(ids(rules), c.rule_ids);
  if (rules.empty()) return;
  EXPECT_EQ(conditions(rules[0]), c.first_conditions);
  EXPECT_EQ(rules[0].vein_names, c.first_vein_names);
  EXPECT_EQ(rules[0].ore_density, c.first_density);
}

// The rows fix how lenient the reader is. A Surface value is true for "TRUE" but false for "
// true", so case is ignored and spaces are not. An operator that is not exactly Greater or Less
// means equality, and a depth that is no number reads as 0. Inside a rule a condition or vein name
// counts only when self-closed. In a condition, attributes before a syntax fault are still used:
// Depth="9" followed by Operator=Less gives a depth equal to 9. The lambda turns the row's name
// into the test's name, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    VeinRules, ReadMinablesShapes,
    ::testing::ValuesIn(std::vector<ShapeCase>{
        {"ARuleWithEveryConditionKind",
         R"(<Minables Id="r" OreDensity="0.25"><Surface/><Depth Depth="16.5" Operator="Greater"/><Depth Depth="8"/>
            <Depth Depth="-3" Operator="Less"/><Difficulty Id="Hard"/><Region Id="North"/><Region/></Minables>)",
         {"r"},
         {"Surface true", "Depth > 16.500000", "Depth = 8.000000", "Depth < -3.000000", "Difficulty Hard",
          "Region North", "Region "},
         {},
         0.25f},
        {"SurfaceValues",
         R"(<Minables Id="s"><Surface Value="TRUE"/><Surface Value="True"/><Surface Value="FALSE"/>
            <Surface Value=" true"/><Surface Value="yes"/><Surface Value=""/><Surface Value="truee"/></Minables>)",
         {"s"},
         {"Surface true", "Surface true", "Surface false", "Surface false", "Surface false", "Surface false",
          "Surface false"}},
        {"OperatorsAreComparedExactly",
         R"(<Minables Id="o"><Depth Depth="1" Operator="greater"/><Depth Depth="2" Operator="Less "/>
            <Depth Depth="3" Operator="Equal"/><Depth Depth="abc" Operator="Less"/><Depth/></Minables>)",
         {"o"},
         {"Depth = 1.000000", "Depth = 2.000000", "Depth = 3.000000", "Depth < 0.000000", "Depth = 0.000000"}},
        {"NanDepthIsKept", R"(<Minables Id="n"><Depth Depth="nan" Operator="Greater"/></Minables>)", {"n"},
         {"Depth > nan"}},
        {"ConditionsCountAtAnyDepthInsideTheRule",
         R"(<Minables Id="d"><Conditions><Group><Depth Depth="5"/></Group></Conditions><Veins><OreVein Id="V"/></Veins>
            </Minables>)",
         {"d"},
         {"Depth = 5.000000"},
         {"V"}},
        {"OnlyEmptyElementsCount",
         R"(<Minables Id="e"><Depth Depth="5"></Depth><Surface Value="false"></Surface><OreVein Id="V"></OreVein>
            <OreVein Id="W"/></Minables>)",
         {"e"},
         {},
         {"W"}},
        {"ConditionsOutsideARuleAreIgnored",
         R"(<D><Depth Depth="5"/><Surface/><Minables Id="x"/><Minables Id="y"><Region Id="r"/></Minables>
            <Surface Value="false"/></D>)",
         {"y"},
         {"Region r"}},
        {"ANewIdDropsTheOpenRule",
         R"(<Minables Id="outer"><Depth Depth="1"/><Minables Id="inner"><Depth Depth="2"/></Minables></Minables>)",
         {"inner"},
         {"Depth = 2.000000"}},
        {"AnEmptyOrMissingIdLeavesTheOpenRuleOpen",
         R"(<Minables Id="keep"><Minables Id=""><Depth Depth="1"/></Minables><Minables><OreVein Id="V"/></Minables>
            <Minables Id=""></Minables>)",
         {"keep"},
         {"Depth = 1.000000"}},
        {"ARuleNeverClosedIsDropped", R"(<D><Minables Id="done"/><Minables Id="open"><Surface/>)", {}},
        {"StrayTextSpacedEndTagsAndMisspeltAttributes",
         "<GameData>-\n<Minables Id=\"m\" OreDensty=\"5\" >stray<Depth Depht=\"7\" Operator=\"Less\" />-\n"
         "<OreVein Idd=\"nope\"/><OreVein Id=\"V\" Type=\"x\"/></Minables >\n<Steel>0</Steel>-</GameData >",
         {"m"},
         {"Depth < 0.000000"},
         {"V"}},
        {"AWhollyCommentedOutFile",
         "<?xml version=\"1.0\"?>\n<!--\n<GameData><Minables Id=\"m\"><OreVein Id=\"V\"/></Minables></GameData>\n-->\n",
         {}},
        {"AMalformedConditionAttributeListCountsAsMissing",
         R"(<Minables Id="m"><Depth Depth=5 Operator="Greater"/><Depth Depth="9" Operator=Less/>
            <Surface Value=false/><Region Id="a" Id="b"/></Minables>)",
         {"m"},
         {"Depth = 0.000000", "Depth = 9.000000", "Surface true", "Region a"}},
        {"AnEntityInAnIdStaysRaw", R"(<Minables Id="a&amp;b"><OreVein Id="c&lt;d"/></Minables>)", {"a&amp;b"}, {},
         {"c&lt;d"}},
    }),
    [](const auto& info) { return info.param.name; });

// Where an OreVein stands decides what it is. B lies inside a rule and is just a vein name, even
// with a Type. C is a definition although it has an end tag, a form that would not count as a vein
// name inside a rule. D has no Type and is dropped.
TEST(ReadMinablesSections, DefinitionsOnlyOutsideRules) {
  auto sections = read_minables_sections(R"(<D><OreVein Id="A" Type="Iron"/>
      <Minables Id="r"><OreVein Id="B" Type="Gold"/></Minables><OreVein Id="C" Type="Ice"></OreVein>
      <OreVein Id="D"/></D>)");
  ASSERT_TRUE(sections) << to_string(sections.error());
  ASSERT_EQ(sections->definitions.size(), 2u);
  EXPECT_EQ(sections->definitions[0].vein_name, "A");
  EXPECT_EQ(sections->definitions[1].vein_name, "C");
  ASSERT_EQ(sections->rules.size(), 1u);
  EXPECT_EQ(sections->rules[0].vein_names, Names{"B"});
}

// Faults in the attributes of a rule, a definition or a vein name end the read, unlike those in a
// condition, which count as a missing attribute. Broken nesting or quoting is reported as an Xml
// fault instead.
TEST(ReadMinablesSections, FaultsEndTheReadWithTheirKind) {
  struct Row {
    const char* name;
    const char* xml;
    VeinRulesError::Kind kind;
    const char* prefix;
  };
  const Row rows[] = {
      {"mismatched end tag", "<D><Minables Id=\"r\"></D>", VeinRulesError::Kind::Xml, "malformed XML: "},
      {"unclosed quote", "<D><OreVein Id=\"x/></D>", VeinRulesError::Kind::Xml, "malformed XML: "},
      {"repeated attribute on a rule", R"(<Minables Id="a" Id="b"></Minables>)", VeinRulesError::Kind::Attribute,
       "malformed XML attribute: "},
      {"unquoted attribute on a rule", R"(<Minables Id="a" OreDensity=2></Minables>)",
       VeinRulesError::Kind::Attribute, "malformed XML attribute: "},
      {"repeated attribute on a definition", R"(<OreVein Id="a" Type="b" Type="c"/>)",
       VeinRulesError::Kind::Attribute, "malformed XML attribute: "},
      {"repeated attribute on a vein name", R"(<Minables Id="r"><OreVein Id="a" Id="b"/></Minables>)",
       VeinRulesError::Kind::Attribute, "malformed XML attribute: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sections = read_minables_sections(row.xml);
    ASSERT_FALSE(sections.has_value());
    EXPECT_EQ(sections.error().kind, row.kind);
    // rfind with position 0 can match only at the start, so this is a prefix test. The detail
    // after the prefix is left open.
    EXPECT_EQ(to_string(sections.error()).rfind(row.prefix, 0), 0u)
        << to_string(sections.error());
  }
  // A fault in the world file fails the whole build, with the same texts.
  auto world = build_vein_rules(kBaseA, std::string_view("<W><Minables Id=\"A\"></W>"));
  ASSERT_FALSE(world.has_value());
  EXPECT_EQ(world.error().kind, VeinRulesError::Kind::Xml);
}

// The name must match whole and in case, so "b" does not stop at "b2" and "a" does not find "A".
// The scan runs left to right and ends at the unquoted x=2: a, which stands before it, is found,
// and b, which stands after it, is not.
TEST(FindAttribute, FirstExactNameOrNothingPastAFault) {
  EXPECT_EQ(find_attribute(R"( a="1" b="2" b2="3")", "b"), "2");
  EXPECT_EQ(find_attribute(R"( A="1")", "a"), std::nullopt);
  EXPECT_EQ(find_attribute(R"( a="1" x=2 b="2")", "a"), "1");
  EXPECT_EQ(find_attribute(R"( a="1" x=2 b="2")", "b"), std::nullopt);
  // The byte FF cannot occur in UTF-8, and the value comes back with the replacement character
  // U+FFFD in its place.
  EXPECT_EQ(find_attribute(" a=\"\xff\"", "a"), "\xEF\xBF\xBD");
  EXPECT_EQ(default_surface_value(), "true");
}

class LoadVeinRules : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so the tree and its mineables.xml are written
  // again before each one.
  void SetUp() override {
    assets_ = testing::make_install(dir_.path() / "Game");
    testing::make_file(join_path(join_path(assets_, "Data"), "mineables.xml"), kBaseA);
  }

  testing::TempDir dir_;
  std::filesystem::path assets_;
};

TEST_F(LoadVeinRules, ReadsTheWorldFileOfTheNamedWorld) {
  // The world rule has an explicit end tag because a self-closed one would not count as a rule. It
  // names no vein, so Z in the result shows that the base file was read and merged too.
  testing::write_world_definition(assets_, "Mars", R"(<World><Minables Id="B"></Minables></World>)");
  auto rules = load_vein_rules(assets_, "Mars");
  ASSERT_TRUE(rules) << to_string(rules.error());
  EXPECT_EQ(ids(rules->rules), Names{"B"});
  EXPECT_EQ(rules->rules[0].vein_names, Names{"Z"});
}

TEST_F(LoadVeinRules, AMissingOrUnsafeWorldFileCountsAsNone) {
  auto without = load_vein_rules(assets_, std::nullopt);
  ASSERT_TRUE(without);
  EXPECT_EQ(ids(without->rules), (Names{"A", "B"}));
  // A world name read from a save may not lead out of the Worlds folder: these
  // files exist where a joined name would reach, and are not read.
  testing::make_world(assets_, "Mars", false);
  const std::string_view unsafe[] = {"Mars/x", "../Data", "..", ""};
  // The planted rule is self-closed and so opens no rule. If one of these files were read, the
  // list would come out empty instead of A and B, and the comparison below would still fail.
  for (std::string_view name : unsafe) testing::write_world_definition(assets_, name, "<W><Minables Id=\"evil\"/></W>");
  // Vulcan has no file, while files were written for the other names. Both cases must give the
  // same result as passing no world: the base rules, and no error.
  for (std::string_view name : {"Vulcan", "Mars/x", "../Data", "..", ""}) {
    SCOPED_TRACE(std::string(name));
    auto rules = load_vein_rules(assets_, name);
    ASSERT_TRUE(rules) << to_string(rules.error());
    EXPECT_EQ(ids(rules->rules), (Names{"A", "B"}));
  }
}

TEST_F(LoadVeinRules, AMissingMineablesFileIsAReadError) {
  auto rules = load_vein_rules(dir_.path() / "Nowhere", "Mars");
  ASSERT_FALSE(rules);
  EXPECT_EQ(rules.error().kind, VeinRulesError::Kind::Read);
  // Only the text up to the path and colon is compared, because the reason that follows is not
  // fixed here.
  const std::string expected = "could not read " + display_path(dir_.path() / "Nowhere/Data/mineables.xml") + ": ";
  EXPECT_EQ(to_string(rules.error()).rfind(expected, 0), 0u) << to_string(rules.error());
}

}  // namespace
}  // namespace stationeers
