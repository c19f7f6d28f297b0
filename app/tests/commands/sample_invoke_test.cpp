// The detail and recipe commands through qm-invoke on the sample that the demo
// and the page's end-to-end tests use: what those show is what these answer.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "map_fixture.hpp"

namespace quillmoor {
namespace {

namespace st = stationeers::testing;
using nlohmann::json;

// Returns the first match as a pointer into the caller's array, so the array must outlive it, or
// null when there is none. Callers check for null with a fatal assertion before they dereference.
const json* recipe_making(const json& recipes, std::string_view fabricator, std::string_view output) {
  for (const json& recipe : recipes) {
    if (recipe["fabricator"] == fabricator && recipe["output"] == output) return &recipe;
  }
  return nullptr;
}

TEST(SampleInvoke, DetailAndRecipesOfTheSample) {
  st::TempDir dir;
  // Builds the sample in the temporary folder through the shell; the quotes keep paths with spaces
  // whole. Everything below reads what it writes, so a non-zero exit ends the test at once.
  ASSERT_EQ(std::system(("'" QM_SAMPLE_PATH "' '" + dir.path().string() + "' >/dev/null").c_str()), 0);
  const std::string profile = (dir.path() / "profile").string();
  const std::string mars = profile + "/Documents/My Games/Stationeers/saves/Mars Colony/Mars Colony.save";
  // The recipes call gives neither a root nor a save, so the installation has to be discovered
  // through the USERPROFILE passed to the run.
  const json calls = json::array({json{{"cmd", "cmd_load_recipes"}, {"args", json::object()}},
                                  json{{"cmd", "cmd_load_world_detail"}, {"args", {{"savePath", mars}}}}});
  const testing::ProcessOutput run = testing::run_qm_invoke(dir, "USERPROFILE='" + profile + "'", calls);
  std::vector<json> replies;
  // Splits the output into one JSON reply per line, in the order of the calls. Text after the last
  // newline is not parsed, so an unfinished line shows up as a missing reply.
  for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    replies.push_back(json::parse(run.out.substr(start, end - start)));
  }
  // Guards the indexing below; the error output is printed because it may tell why a reply is
  // missing.
  ASSERT_EQ(replies.size(), 2u) << run.err;

  ASSERT_TRUE(replies[0].contains("ok")) << replies[0].dump();
  const json& recipes = replies[0]["ok"];
  // Every fabricator file but the one wholly commented out, in table order,
  // with the ids running across them.
  ASSERT_EQ(recipes.size(), 48u);
  std::vector<std::string> fabricators;
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    EXPECT_EQ(recipes[i]["id"], i);
    const std::string fabricator = recipes[i]["fabricator"];
    // Only neighbouring repeats are merged. A fabricator whose recipes were split into two groups
    // would appear twice and fail the comparison, so the grouping is tested along with the order.
    if (fabricators.empty() || fabricators.back() != fabricator) fabricators.push_back(fabricator);
  }
  EXPECT_EQ(fabricators, (std::vector<std::string>{"Autolathe", "Electronics Printer", "Tool Manufacturer",
                                                   "Hydraulic Pipe Bender", "Rocket Manufactory", "Furnace",
                                                   "Arc Furnace", "Advanced Furnace", "Microwave / Cooker"}));
  // The lenient shapes: a space before ">" in an end tag, stray text after an
  // element, a misspelt rule attribute, an unreadable time, an open slot.
  const json* sheets = recipe_making(recipes, "Rocket Manufactory", "ItemAstroloySheets");
  ASSERT_NE(sheets, nullptr);
  EXPECT_EQ((*sheets)["ingredients"], json::parse(R"([{"name":"Astroloy","quantity":1.0}])"));
  const json* steel_sheets = recipe_making(recipes, "Autolathe", "ItemSteelSheets");
  ASSERT_NE(steel_sheets, nullptr);
  EXPECT_EQ((*steel_sheets)["ingredients"], json::parse(R"([{"name":"Steel","quantity":0.5}])"));
  const json* charcoal = recipe_making(recipes, "Furnace", "ItemCharcoal");
  ASSERT_NE(charcoal, nullptr);
  // With no usable rule the label falls back to "Mix", and the share of CarbonDioxide is left out
  // while that of Nitrogen is shown.
  EXPECT_EQ((*charcoal)["conditions"], json::parse(R"(["Mix: CarbonDioxide, Nitrogen 0.5"])"));
  const json* pipe = recipe_making(recipes, "Hydraulic Pipe Bender", "ItemKitInsulatedPipe");
  ASSERT_NE(pipe, nullptr);
  // The unreadable time becomes null and does not cost the recipe its place in the list.
  EXPECT_TRUE((*pipe)["time"].is_null());
  EXPECT_EQ((*pipe)["produces_kit"], true);
  const json* drill = recipe_making(recipes, "Tool Manufacturer", "ItemDrill");
  ASSERT_NE(drill, nullptr);
  EXPECT_EQ((*drill)["ingredients"].size(), 3u);
  // Alloys under temperature and pressure.
  const json* steel = recipe_making(recipes, "Furnace", "ItemSteelIngot");
  ASSERT_NE(steel, nullptr);
  EXPECT_EQ((*steel)["conditions"], json::parse(R"(["Temp ≥ 900 K","Pressure ≥ 1000 kPa"])"));
  const json* astroloy = recipe_making(recipes, "Advanced Furnace", "ItemAstroloyIngot");
  ASSERT_NE(astroloy, nullptr);
  // Both temperature ends are given here, so a range is written, whereas the pressure has a lower
  // bound alone, like both conditions of steel above.
  EXPECT_EQ((*astroloy)["conditions"], json::parse(R"(["Temp 1000–40000 K","Pressure ≥ 30000 kPa"])"));

  ASSERT_TRUE(replies[1].contains("ok")) << replies[1].dump();
  const json& detail = replies[1]["ok"];
  // Ada, and the body she left before she respawned.
  ASSERT_EQ(detail["humans"].size(), 2u);
  EXPECT_EQ(detail["humans"][0]["custom_name"], "Ada");
  EXPECT_EQ(detail["humans"][0]["state"], "Alive");
  EXPECT_EQ(detail["humans"][1]["state"], "Dead");
  ASSERT_EQ(detail["chips"].size(), 1u);
  EXPECT_EQ(detail["chips"][0]["line_count"], 3);
  ASSERT_EQ(detail["atmospheres"].size(), 2u);
  // Gases are pairs in an array, not an object, so their order is part of the comparison.
  EXPECT_EQ(detail["atmospheres"][0]["gases"],
            json::parse(R"([["Oxygen",21.5],["Nitrogen",78.1],["CarbonDioxide",0.4]])"));
  std::size_t counted = 0;
  // Each pair is a type and its count. The sum must equal the number of things, so that none is
  // dropped or counted twice under another type.
  for (const json& pair : detail["thing_type_counts"]) counted += pair[1].get<std::size_t>();
  EXPECT_EQ(counted, detail["things"].size());
  EXPECT_EQ(detail["things"].size(), 53u);
}

}  // namespace
}  // namespace quillmoor
