/*
 * Checks the way from recipe XML files to Recipe values and to the condition texts shown for them.
 * The first group feeds XML text straight to the reader of one file, the second calls the number
 * and condition formatters directly, and the third writes files into a temporary installation and
 * loads them all. The first and much of the third compare through describe(), which flattens a
 * list of recipes into text, so one string comparison covers fields, order and ids. Ids run on
 * through a counter that the caller passes from file to file.
 */
#include "stationeers/install/recipes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/json/json_writer.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::make_data_folder;
using testing::make_folder;
using testing::recipe_data;
using testing::recipe_document;
using testing::TempDir;
using testing::write_recipe_file;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Shows an absent value as "-", which keeps it apart from a number that JSON cannot hold: NaN
// comes out as "null". Whole values keep a decimal, so 3 reads "3.0", unlike in the condition
// texts.
std::string number(std::optional<double> value) {
  if (!value) return "-";
  std::string out;
  json::write_f64(out, *value);
  return out;
}

// One line per recipe: "id fabricator output [ingredients] time energy {conditions} kit".
std::string describe(const std::vector<Recipe>& recipes) {
  // Stays empty for an empty list, so an expected "" means that no recipe was read.
  std::string out;
  for (const Recipe& recipe : recipes) {
    out += std::to_string(recipe.id) + " " + recipe.fabricator + " " + recipe.output + " [";
    for (std::size_t i = 0; i < recipe.ingredients.size(); ++i) {
      if (i > 0) out += ", ";
      out += recipe.ingredients[i].name + " " + number(recipe.ingredients[i].quantity);
    }
    out += "] " + number(recipe.time) + " " + number(recipe.energy) + " {";
    for (std::size_t i = 0; i < recipe.conditions.size(); ++i) {
      // Conditions are split by "; " because a mix condition has ", " inside it.
      if (i > 0) out += "; ";
      out += recipe.conditions[i];
    }
    out += "}";
    if (recipe.produces_kit) out += " kit";
    out += "\n";
  }
  return out;
}

// Runs the reader on one text with a fixed fabricator name. The reader takes next_id by reference
// and appends to the list, so both start fresh here on each call.
std::string read_file_recipes(std::string_view xml, std::uint32_t first_id = 0) {
  std::vector<Recipe> recipes;
  std::uint32_t next_id = first_id;
  detail::read_recipe_file(xml, "Autolathe", next_id, recipes);
  return describe(recipes);
}

// ---------------------------------------------------------------------------
// The reading state machine of one file.

struct FileCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  // Need not be well formed. Recipes completed before an error are kept: when ItemC closes Iron
  // with Steel, ItemA and ItemB stay, and ItemD after the error is lost.
  std::string xml;
  // The describe() text. A RecipeData without a usable prefab name gives no line and uses up no
  // id, so in NoPrefabNameNoRecipeNoId the third one still gets id 0.
  std::string expected;
};

// Runs once per row of file_cases. What an element means depends on what is open around it:
// PrefabName names the output outside Recipe, but inside it with the text 4 it is an ingredient of
// quantity 4, while Iron outside Recipe counts for nothing.
class RecipeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(RecipeFile, ReadsRecipesByTheStateMachine) {
  EXPECT_EQ(read_file_recipes(GetParam().xml), GetParam().expected);
}

// In WholeRecipe, Time and Energy fill their own fields, Iron and Copper become ingredients, and
// each group becomes a condition when it ends: 300 to 400 gives the Temp range, and the mix with
// rule Oxygen gives "Oxygen: Oxygen, Nitrogen 0.5", the quantity 1 being left out. An amount equal
// to zero drops the ingredient, even as -0 or 0e5, while 0.0001 stays. NaN parses and is not zero,
// so Lead is kept; 0x10 and 1_0 do not parse and are dropped. Only one group is open at a time: a
// Temperature inside a Mix discards the Mix and its gases.
const std::vector<FileCase> file_cases = {
    {"WholeRecipe",
     recipe_document("AutolatheRecipes",
                 recipe_data("ItemKitWall",
                             "<Time>5</Time><Energy>500</Energy><Iron>3</Iron><Copper>2.5</Copper>"
                             "<Temperature><Start>300</Start><Stop>400</Stop></Temperature>"
                             "<Pressure><Start>101.325</Start><Stop>150</Stop></Pressure>"
                             "<RequiredMix Rule=\"Oxygen\"><Oxygen>1</Oxygen><Nitrogen>0.5</Nitrogen></RequiredMix>")),
     "0 Autolathe ItemKitWall [Iron 3.0, Copper 2.5] 5.0 500.0 {Temp 300\xE2\x80\x93" "400 K; "
     "Pressure 101.325\xE2\x80\x93" "150 kPa; Oxygen: Oxygen, Nitrogen 0.5} kit\n"},
    {"NoPrefabNameNoRecipeNoId",
     recipe_document("R", "<RecipeData><Recipe><Iron>1</Iron></Recipe></RecipeData>" +
                          recipe_data("", "<Iron>1</Iron>") + recipe_data("ItemA", "")),
     "0 Autolathe ItemA [] - - {}\n"},
    {"PrefabNameFailingToDecodeEmptiesIt", recipe_document("R", recipe_data("Item&nbsp;A", "")), ""},
    {"PrefabNameIsUnicodeTrimmedAndUnescaped", recipe_document("R", recipe_data("\xC2\xA0Item&amp;B&#32;", "")),
     "0 Autolathe Item&B [] - - {}\n"},
    {"LaterPrefabNameReplaces",
     "<R><RecipeData><PrefabName>ItemA</PrefabName><PrefabName>ItemB</PrefabName></RecipeData></R>",
     "0 Autolathe ItemB [] - - {}\n"},
    {"PrefabNameAfterRecipeCounts",
     "<R><RecipeData><Recipe><Iron>1</Iron></Recipe><PrefabName>ItemLate</PrefabName></RecipeData></R>",
     "0 Autolathe ItemLate [Iron 1.0] - - {}\n"},
    {"PrefabNameInsideRecipeIsAnIngredient",
     recipe_document("R", recipe_data("ItemA", "<PrefabName>4</PrefabName><PrefabName>ItemB</PrefabName>")),
     "0 Autolathe ItemA [PrefabName 4.0] - - {}\n"},
    {"SelfClosingPrefabNameDoesNothing",
     "<R><RecipeData><PrefabName>ItemA</PrefabName><PrefabName/></RecipeData></R>", "0 Autolathe ItemA [] - - {}\n"},
    {"OtherElementsOutsideRecipeAreNoIngredients",
     "<R><RecipeData><PrefabName>ItemA</PrefabName><Iron>3</Iron></RecipeData><Iron>4</Iron></R>",
     "0 Autolathe ItemA [] - - {}\n"},
    {"TimeNotANumberIsAbsent", recipe_document("R", recipe_data("ItemA", "<Time>abc</Time><Energy> 7 </Energy>")),
     "0 Autolathe ItemA [] - 7.0 {}\n"},
    {"LaterTimeThatFailsMakesItAbsent", recipe_document("R", recipe_data("ItemA", "<Time>5</Time><Time>abc</Time>")),
     "0 Autolathe ItemA [] - - {}\n"},
    {"IngredientsAtAnyDepthInOrder",
     recipe_document("R", recipe_data("ItemA",
                                  "<Reagents><Iron>3</Iron><Copper>2.5</Copper></Reagents><Group><Gold>1e1</Gold>"
                                  "</Group><Iron>1</Iron>")),
     "0 Autolathe ItemA [Iron 3.0, Copper 2.5, Gold 10.0, Iron 1.0] - - {}\n"},
    {"AmountsOfZeroAreNoIngredients",
     recipe_document("R", recipe_data("ItemA",
                                      "<Iron>3</Iron><Carbon>0</Carbon><Reagents><Uranium>0.0</Uranium>"
                                      "<Gold>-0</Gold><Lead>0.0001</Lead></Reagents><Nickel>0e5</Nickel>")),
     "0 Autolathe ItemA [Iron 3.0, Lead 0.0001] - - {}\n"},
    {"ReagentsAndRequiresOpenSlotAreNoIngredients",
     recipe_document("R", recipe_data("ItemA", "<RequiresOpenSlot>1</RequiresOpenSlot><Reagents>2</Reagents>")),
     "0 Autolathe ItemA [] - - {}\n"},
    {"TextsThatAreNoNumbersAreNoIngredients",
     recipe_document("R", recipe_data("ItemA", "<Iron>lots</Iron><Steel>0x10</Steel><Gold>1_0</Gold><Lead>NaN</Lead>")),
     "0 Autolathe ItemA [Lead null] - - {}\n"},
    {"IngredientNameAsWritten", recipe_document("R", recipe_data("ItemA", "<x:Iron>1</x:Iron><Ir\xFFon>2</Ir\xFFon>")),
     "0 Autolathe ItemA [x:Iron 1.0, Ir\xEF\xBF\xBDon 2.0] - - {}\n"},
    {"KitOnlyWithTheExactPrefix",
     recipe_document("R", recipe_data("ItemKitWall", "") + recipe_data("ItemKitchen", "") +
                          recipe_data("ItemWall", "") + recipe_data("itemkitwall", "")),
     "0 Autolathe ItemKitWall [] - - {} kit\n1 Autolathe ItemKitchen [] - - {} kit\n"
     "2 Autolathe ItemWall [] - - {}\n3 Autolathe itemkitwall [] - - {}\n"},
    {"EmptyRuleIsMix", recipe_document("R", recipe_data("ItemA", "<Mix Rule=\"\"><Oxygen>2</Oxygen></Mix>")),
     "0 Autolathe ItemA [] - - {Mix: Oxygen 2}\n"},
    {"RequiredMixWithoutRuleIsMix",
     recipe_document("R", recipe_data("ItemA", "<RequiredMix><Oxygen>2</Oxygen></RequiredMix>")),
     "0 Autolathe ItemA [] - - {Mix: Oxygen 2}\n"},
    {"MisspeltRuleIsNoRule", recipe_document("R", recipe_data("ItemA", "<Mix Rulee=\"All\"><Oxygen>1</Oxygen></Mix>")),
     "0 Autolathe ItemA [] - - {Mix: Oxygen}\n"},
    {"RuleIsRaw", recipe_document("R", recipe_data("ItemA", "<Mix Rule=\"A&amp;B\xFF\"><Oxygen>1</Oxygen></Mix>")),
     "0 Autolathe ItemA [] - - {A&amp;B\xEF\xBF\xBD: Oxygen}\n"},
    {"FirstOfTwoRulesCounts",
     recipe_document("R", recipe_data("ItemA", "<RequiredMix Rule=\"Any\" Rule=\"All\"><Oxygen>1</Oxygen>"
                                               "</RequiredMix>")),
     "0 Autolathe ItemA [] - - {Any: Oxygen}\n"},
    {"MalformedAttributesAreSkipped",
     recipe_document("R", recipe_data("ItemA", "<Mix Odd Other=x Rule='Good'><Oxygen>1</Oxygen></Mix>")),
     "0 Autolathe ItemA [] - - {Good: Oxygen}\n"},
    {"GasGroupWithoutNumbersAddsNothing",
     recipe_document("R", recipe_data("ItemA", "<Mix Rule=\"R\"><Oxygen>much</Oxygen></Mix><Mix Rule=\"S\"/>")),
     "0 Autolathe ItemA [] - - {}\n"},
    {"GasItemsAreNoIngredients",
     recipe_document("R", recipe_data("ItemA", "<Mix><Oxygen>2</Oxygen><Deep><Volatiles>3</Volatiles></Deep></Mix>"
                                               "<Iron>1</Iron>")),
     "0 Autolathe ItemA [Iron 1.0] - - {Mix: Oxygen 2, Volatiles 3}\n"},
    {"GasQuantitiesNearOne",
     recipe_document("R", recipe_data("ItemA", "<Mix><A>1.0</A><B>1.0000000001</B><C>0.9999999999</C><D>-1</D></Mix>")),
     "0 Autolathe ItemA [] - - {Mix: A, B 1, C 1, D -1}\n"},
    {"RangeNeedsStartAndStop",
     recipe_document("R", recipe_data("ItemA", "<Temperature><Start>300</Start></Temperature>"
                                               "<Pressure><Stop>5</Stop></Pressure>"
                                               "<Temperature><Start>1</Start><Stop>x</Stop></Temperature>")),
     "0 Autolathe ItemA [] - - {}\n"},
    {"OpenEndedRange",
     recipe_document("R", recipe_data("ItemA", "<Temperature><Start>273.15</Start><Stop>1e5</Stop></Temperature>"
                                               "<Temperature><Start>300</Start><Stop>99999</Stop></Temperature>"
                                               "<Pressure><Start>0</Start><Stop>99998.5</Stop></Pressure>")),
     "0 Autolathe ItemA [] - - {Temp \xE2\x89\xA5 273.15 K; Temp \xE2\x89\xA5 300 K; "
     "Pressure 0\xE2\x80\x93" "99998.5 kPa}\n"},
    {"OtherChildrenOfARangeAreIgnored",
     recipe_document("R", recipe_data("ItemA", "<Temperature><Start>1</Start><Step>5</Step><Stop>2</Stop>"
                                               "</Temperature>")),
     "0 Autolathe ItemA [] - - {Temp 1\xE2\x80\x93" "2 K}\n"},
    {"ConditionsInTheOrderTheyEnd",
     recipe_document("R", recipe_data("ItemA", "<Pressure><Start>1</Start><Stop>2</Stop></Pressure>"
                                               "<Mix><Oxygen>1</Oxygen></Mix>")),
     "0 Autolathe ItemA [] - - {Pressure 1\xE2\x80\x93" "2 kPa; Mix: Oxygen}\n"},
    {"ASecondGroupReplacesTheOpenOne",
     recipe_document("R", recipe_data("ItemA", "<Mix Rule=\"Outer\"><Oxygen>1</Oxygen><Temperature><Start>1</Start>"
                                               "<Stop>2</Stop></Temperature></Mix>")),
     "0 Autolathe ItemA [] - - {Temp 1\xE2\x80\x93" "2 K}\n"},
    {"GroupsOutsideRecipeAreNoGroups",
     "<R><RecipeData><PrefabName>ItemA</PrefabName><Mix><Oxygen>1</Oxygen></Mix></RecipeData></R>",
     "0 Autolathe ItemA [] - - {}\n"},
    {"EachRecipeStartsFresh",
     recipe_document("R", recipe_data("ItemA", "<Time>1</Time><Iron>1</Iron><Mix><Oxygen>1</Oxygen></Mix>") +
                          "<RecipeData><PrefabName>ItemB</PrefabName></RecipeData>"),
     "0 Autolathe ItemA [Iron 1.0] 1.0 - {Mix: Oxygen}\n1 Autolathe ItemB [] - - {}\n"},
    {"MalformedThirdRecipeKeepsTheFirstTwo",
     recipe_document("R", recipe_data("ItemA", "") + recipe_data("ItemB", "") +
                          recipe_data("ItemC", "<Iron>1</Steel>") +
                          recipe_data("ItemD", "")),
     "0 Autolathe ItemA [] - - {}\n1 Autolathe ItemB [] - - {}\n"},
    {"RecipeOpenAtTheEndIsDropped", "<R>" + recipe_data("ItemA", "") + "<RecipeData><PrefabName>ItemB</PrefabName>",
     "0 Autolathe ItemA [] - - {}\n"},
    {"LenientShapesOfRealFiles",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- generated -->\n<Recipes>\n"
     "  <RecipeData>\n    <PrefabName>ItemAstroloyIngot</PrefabName>\n    <Recipe>\n"
     "      <Steel>0</Steel>-\n      <Astroloy >2</Astroloy >\n      <Cobalt>1<!-- x --></Cobalt>\n"
     "      <![CDATA[<Gold>5</Gold>]]>\n    </Recipe >\n  </RecipeData>\n</Recipes>\n",
     "0 Autolathe ItemAstroloyIngot [Astroloy 2.0, Cobalt 1.0] - - {}\n"},
    {"WhollyCommentedOut", "<?xml version=\"1.0\"?>\n<!--\n<R>" + recipe_data("ItemA", "") + "</R>\n-->\n", ""},
    {"Empty", "", ""},
};

// The instances are registered under Recipes/RecipeFile, so they do not clash with the plain
// RecipeFile test below.
INSTANTIATE_TEST_SUITE_P(Recipes, RecipeFile, ::testing::ValuesIn(file_cases),
                         [](const auto& info) { return info.param.name; });

TEST(RecipeFile, IdsContinueFromTheGivenOne) {
  // Starting at 7, the two recipes take 7 and 8.
  EXPECT_EQ(read_file_recipes(recipe_document("R", recipe_data("ItemA", "") + recipe_data("ItemB", "")), 7),
            "7 Autolathe ItemA [] - - {}\n8 Autolathe ItemB [] - - {}\n");
}

// ---------------------------------------------------------------------------
// Number texts and the formatters.

TEST(RecipeNumberText, WholeNumbersPlainOthersShortestWithoutExponent) {
  struct Row {
    double value;
    const char* text;
  };
  // Values very close to a whole number print as that number: 0.0000000005 gives "0", while 1.5e-9
  // is far enough away to keep its digits. Negative results that round to zero lose their sign.
  // Whole values beyond the signed 64-bit range stop at its ends, so 1e300 gives
  // 9223372036854775807, and NaN and the infinities are written as words. Large values with a real
  // fraction, such as 2251799813685247.5, still print it.
  const Row rows[] = {
      {3.0, "3"},
      {2.9999999999, "3"},
      {3.0000000001, "3"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.0000000005, "0"},
      {-0.0, "0"},
      {-0.0000000001, "0"},
      {101.325, "101.325"},
      {0.1, "0.1"},
      {1.5e-9, "0.0000000015"},
      {1234567.125, "1234567.125"},
      {2251799813685247.5, "2251799813685247.5"},
      {1e15, "1000000000000000"},
      {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854775807"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {kNan, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Row& row : rows) {
    // Names the failing row by its expected text, since the value alone may look the same when
    // rounded.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(detail::recipe_number_text(row.value), row.text);
  }
}

TEST(FormatRangeCondition, OpenEndedFromStop99999) {
  // The literal is split after \x93 because a hex escape takes in all hex digits that follow, and
  // the 4 of "400" would become part of it. No split is needed before a space or before "NaN".
  EXPECT_EQ(format_range_condition("Temp", 300, 400, "K"), "Temp 300\xE2\x80\x93" "400 K");
  EXPECT_EQ(format_range_condition("Temp", 300, 99999, "K"), "Temp \xE2\x89\xA5 300 K");
  EXPECT_EQ(format_range_condition("Temp", 273.15, 1e5, "K"), "Temp \xE2\x89\xA5 273.15 K");
  EXPECT_EQ(format_range_condition("Pressure", 101.325, 150, "kPa"), "Pressure 101.325\xE2\x80\x93" "150 kPa");
  // Just below the limit, so the stop is still written out.
  EXPECT_EQ(format_range_condition("Pressure", 1, 99998.99, "kPa"), "Pressure 1\xE2\x80\x93" "99998.99 kPa");
  // A NaN stop is not 99999 or more.
  EXPECT_EQ(format_range_condition("Temp", 1, kNan, "K"), "Temp 1\xE2\x80\x93NaN K");
  // Infinity is above 99999 and so counts as open-ended, unlike NaN, for which every ordered
  // comparison is false.
  EXPECT_EQ(format_range_condition("Temp", 1, kInf, "K"), "Temp \xE2\x89\xA5 1 K");
}

TEST(FormatMixItems, NameAloneForExactlyOne) {
  // Whether the name stands alone is decided by the value, not by its text: 1.0000000001 is not
  // exactly 1, so Water keeps a quantity, though that quantity prints as "1".
  EXPECT_EQ(format_mix_items({{"Oxygen", 1.0}, {"Nitrogen", 0.5}, {"Water", 1.0000000001}, {"Volatiles", 2}}),
            (std::vector<std::string>{"Oxygen", "Nitrogen 0.5", "Water 1", "Volatiles 2"}));
  EXPECT_TRUE(format_mix_items({}).empty());
}

// ---------------------------------------------------------------------------
// The files of an installation.

class LoadRecipes : public ::testing::Test {
 protected:
  // Only a path. The folder does not exist until a test writes something below it, which
  // NoDataFolderGivesNothing relies on.
  fs::path root() const { return dir_.path() / "Game"; }
  fs::path data() const { return root() / "rocketstation_Data/StreamingAssets/Data"; }
  // Writes a file with one recipe that has an output but no ingredients. The key is the file name
  // without ".xml", and its case matters.
  void write(std::string_view key, std::string_view prefab) {
    write_recipe_file(root(), key, recipe_document("Recipes", recipe_data(prefab, "")));
  }

  // Parent of the installation, so tests can also put link targets and other trees beside it,
  // outside the root.
  TempDir dir_;
};

TEST_F(LoadRecipes, ReadsEveryFileInTableOrder) {
  // Written in reverse so that directory order cannot be what decides.
  for (auto it = kFabricatorTable.rbegin(); it != kFabricatorTable.rend(); ++it) {
    // The output carries the file key, so each loaded recipe can be traced back to the file it
    // came from.
    write(it->file_key, "Item" + std::string(it->file_key));
  }
  const std::vector<Recipe> recipes = load_recipes(root());
  // Has to stop the test on a mismatch, because the loop below uses the index of a recipe to look
  // up the table.
  ASSERT_EQ(recipes.size(), kFabricatorTable.size());
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    SCOPED_TRACE(kFabricatorTable[i].file_key);
    EXPECT_EQ(recipes[i].id, i);
    EXPECT_EQ(recipes[i].fabricator, kFabricatorTable[i].display_name);
    EXPECT_EQ(recipes[i].output, "Item" + std::string(kFabricatorTable[i].file_key));
  }
  // The loop compares the results with the table itself and would follow any change to it. These
  // two fixed names pin the table's own content and order at two places.
  EXPECT_EQ(recipes[3].fabricator, "Hydraulic Pipe Bender");
  EXPECT_EQ(recipes[13].fabricator, "Microwave / Cooker");
}

TEST_F(LoadRecipes, ThePipeBenderReadsBothOfItsFiles) {
  // Both files yield the same fabricator name, which comes from the table entry of the file key
  // and not from the document's root element. Their recipes stay in table order, PipeBender first,
  // then DynamicObjectsFabricator, with ids running on from 0 to 1 and 2.
  write_recipe_file(root(), "PipeBender",
                    recipe_document("HydraulicPipeBenderRecipes", recipe_data("ItemKitPipe", "<Iron>1</Iron>")));
  write_recipe_file(root(), "DynamicObjectsFabricator",
                    recipe_document("HydraulicPipeBenderRecipes",
                                    recipe_data("ItemGasCanisterEmpty", "<Steel>2</Steel><Carbon>0</Carbon>") +
                                        recipe_data("ItemKitPortablePump", "<Iron>5</Iron>")));
  // Comes after the two bender files in the table, so its id shows that the count goes on past
  // both.
  write("rocketmanufactory", "ItemRocket");
  EXPECT_EQ(describe(load_recipes(root())),
            "0 Hydraulic Pipe Bender ItemKitPipe [Iron 1.0] - - {} kit\n"
            "1 Hydraulic Pipe Bender ItemGasCanisterEmpty [Steel 2.0] - - {}\n"
            "2 Hydraulic Pipe Bender ItemKitPortablePump [Iron 5.0] - - {} kit\n"
            "3 Rocket Manufactory ItemRocket [] - - {}\n");
}

TEST_F(LoadRecipes, IdsRunOnAcrossFilesAndBadFilesKeepTheirEarlierRecipes) {
  // Takes ids 0 and 1, so the furnace starts at 2.
  write_recipe_file(root(), "autolathe",
                    recipe_document("AutolatheRecipes", recipe_data("ItemA", "") + recipe_data("ItemB", "")));
  // The furnace file breaks in its second recipe; the first one stays.
  write_recipe_file(root(), "furnace",
                    recipe_document("FurnaceRecipes", recipe_data("ItemIngot", "") + "<RecipeData></Oops>"));
  // Gets id 3 directly after the ingot's 2: the broken furnace recipe leaves no gap, and the error
  // in one file does not stop the files after it.
  write_recipe_file(root(), "cooking", recipe_document("CookingRecipes", recipe_data("ItemSoup", "")));
  EXPECT_EQ(describe(load_recipes(root())),
            "0 Autolathe ItemA [] - - {}\n1 Autolathe ItemB [] - - {}\n2 Furnace ItemIngot [] - - {}\n"
            "3 Microwave / Cooker ItemSoup [] - - {}\n");
}

TEST_F(LoadRecipes, NoDataFolderGivesNothing) {
  // Recipe files elsewhere than Data are not looked at.
  testing::make_file(root() / "autolathe.xml", recipe_document("R", recipe_data("ItemA", "")));
  // One level above Data, to show that the search does not fall back to the parent folder.
  testing::make_file(root() / "rocketstation_Data/StreamingAssets/autolathe.xml",
                     recipe_document("R", recipe_data("ItemA", "")));
  // StreamingAssets exists by now but Data does not. The result is an empty list, the same as for
  // a root that is missing altogether.
  EXPECT_TRUE(load_recipes(root()).empty());
  EXPECT_TRUE(load_recipes(dir_.path() / "Missing").empty());
  // Data as a file is no folder either.
  testing::make_file(dir_.path() / "Other/rocketstation_Data/StreamingAssets/Data");
  EXPECT_TRUE(load_recipes(dir_.path() / "Other").empty());
}

TEST_F(LoadRecipes, OnlyRegularFilesAreRead) {
  write("autolathe", "ItemFirst");
  // Opening by name alone is not enough to tell a recipe file, since a folder can carry the name
  // too.
  make_folder(data() / "electronics.xml");  // a folder of the file's name
  ASSERT_EQ(::mkfifo((data() / "furnace.xml").c_str(), 0600), 0);  // would block a read for ever
  // The key "real" is not meant to be loaded by name; the file only serves as the target of the
  // link below.
  write_recipe_file(dir_.path() / "Elsewhere", "real", recipe_document("R", recipe_data("ItemLinked", "")));
  // A link to a regular file counts as one, so this recipe is read, whereas the dangling link to
  // nowhere.xml is passed over without an error.
  fs::create_symlink(dir_.path() / "Elsewhere/rocketstation_Data/StreamingAssets/Data/real.xml",
                     data() / "centrifuge.xml");
  fs::create_symlink(dir_.path() / "nowhere.xml", data() / "recycling.xml");
  write("pipebender", "ItemWrongCase");  // the table names PipeBender
  // ItemLinked has id 1, so the entries skipped around it took no ids.
  EXPECT_EQ(describe(load_recipes(root())),
            "0 Autolathe ItemFirst [] - - {}\n1 Centrifuge ItemLinked [] - - {}\n");
}

TEST_F(LoadRecipes, DataFolderThroughALink) {
  write_recipe_file(dir_.path() / "Real", "autolathe", recipe_document("R", recipe_data("ItemA", "")));
  // The parent must exist first, because creating a symlink does not create the folders above it.
  make_folder(root() / "rocketstation_Data/StreamingAssets");
  fs::create_directory_symlink(dir_.path() / "Real/rocketstation_Data/StreamingAssets/Data", data());
  // The installation's own Data is a link to a folder in another tree, and the table's files are
  // found through it.
  EXPECT_EQ(load_recipes(root()).size(), 1u);
}

TEST_F(LoadRecipes, UnreadableFileIsSkipped) {
  write("autolathe", "ItemHidden");
  write("furnace", "ItemIngot");
  // Takes away all access bits, so opening the file fails for an ordinary user although it is
  // there and is a regular file.
  ASSERT_EQ(::chmod((data() / "autolathe.xml").c_str(), 0), 0);
  // Root ignores permission bits, so the reader runs as an unprivileged user,
  // who must be able to reach the installation.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // The loading happens inside the callback, so that the open runs without privileges; only the
  // finished text comes back to be compared.
  const std::string found = testing::run_unprivileged([&] { return describe(load_recipes(root())); });
  // The furnace recipe gets id 0, so a file that cannot be opened uses up no id and does not end
  // the loading.
  EXPECT_EQ(found, "0 Furnace ItemIngot [] - - {}\n");
}

}  // namespace
}  // namespace stationeers
