/*
 * Tests which installation cmd_load_recipes reads from and the exact JSON it answers. The fixture
 * builds several installations with one marked recipe each, so the marker in the answer reveals
 * the choice: an explicit installRoot goes first, then the installation of the loaded save, then
 * the first one discovered. A candidate that does not resolve passes the turn to the next. The
 * tests of the answer's form skip discovery by giving a root and an empty environment.
 */
#include "commands/recipe_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "stationeers/paths.hpp"
#include "support/install_tree.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace st = stationeers::testing;
using nlohmann::json;

// Compared with the whole failure text, so it has to match the command's message to the letter.
constexpr const char* kNoInstall = "no Stationeers install found — load a save or install the game";

// The one recipe each installation has names the installation, so an answer
// tells which one it came from.
void give_recipe(const fs::path& root, std::string_view marker) {
  // The marker becomes part of the output name: "First" gives ItemKitFirst, and answered_by cuts
  // the prefix off again.
  st::write_recipe_file(root, "autolathe",
                        st::recipe_document("AutolatheRecipes",
                                            st::recipe_data("ItemKit" + std::string(marker), "<Iron>1</Iron>")));
}

// The world name has to equal the one the fixture creates in the second installation, because that
// ties the save to it.
std::string save_of_world(const fs::path& path, std::string_view world) {
  return st::write_save_zip(path, {{"world_meta.xml", "<WorldMetaData><WorldName>" + std::string(world) +
                                                          "</WorldName></WorldMetaData>"},
                                   {"world.xml", "<WorldData />"}})
      .string();
}

// Two discovered installations: First (sorted first) and Second, which holds
// the world of the save; Other is found by no discovery. The save is loaded
// before each call when the row asks, which chooses Second.
class RecipeCandidates : public ::testing::Test {
 protected:
  // The members are initialised in the order they are declared, so dir_ must stay ahead of
  // profile_, and profile_ ahead of the two roots taken from it. Other lies directly in the
  // temporary folder, outside both library roots, which keeps it from being discovered.
  RecipeCandidates()
      : profile_(dir_.path() / "profile"),
        first_(st::steam_library_root(profile_.documents())),
        second_(st::steam_library_root(profile_.onedrive_documents())),
        other_(dir_.path() / "Other") {
    st::make_install(first_);
    st::make_world(st::make_install(second_), "Mars", /*with_terrain=*/false);
    st::make_install(other_);
    give_recipe(first_, "First");
    give_recipe(second_, "Second");
    give_recipe(other_, "Other");
    save_ = save_of_world(dir_.path() / "Mars.save", "Mars");
  }

  // The environment is read anew for each call, so a test may exchange env_ between calls. An
  // absent reply is recorded as a failure, and an empty one is returned so that the caller can go
  // on.
  Reply call(std::string_view command, const json& args) {
    auto reply = invoke_handler(state_, command, CommandPayload{args.dump()}, env_.getter());
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Reply{});
  }

  // A fatal assertion leaves just this function; the calling test continues after it.
  void load_save() { ASSERT_TRUE(call("cmd_load_world", {{"savePath", save_}}).ok); }

  // The marker of the installation whose recipes answered, or the failure text.
  std::string answered_by(const json& args) {
    const Reply reply = call("cmd_load_recipes", args);
    if (!reply.ok) return reply.body;
    const json recipes = json::parse(reply.body);
    // More than one recipe would mean that the recipes of several installations were merged
    // instead of one being chosen.
    if (recipes.size() != 1) return "unexpected answer " + reply.body;
    return recipes[0]["output"].get<std::string>().substr(std::string_view("ItemKit").size());
  }

  st::TempDir dir_;
  st::ProfileTree profile_;
  fs::path first_;
  fs::path second_;
  fs::path other_;
  std::string save_;
  st::FakeEnvironment env_ = profile_.environment();
  AppState state_;
};

TEST_F(RecipeCandidates, TheFirstCandidateThatResolvesAnswers) {
  // Never created on disk, so a root that points here cannot resolve.
  const fs::path nowhere = dir_.path() / "nowhere";
  const struct {
    const char* name;
    bool loaded;
    json args;
    const char* answer;
  } rows[] = {
      {"ExplicitRootBeforeTheLoadedSave", true, {{"installRoot", other_.string()}}, "Other"},
      {"ExplicitStreamingAssets", true,
       {{"installRoot", stationeers::join_path(stationeers::join_path(other_, "rocketstation_Data"), "StreamingAssets")
                            .string()}},
       "Other"},
      {"UnresolvedRootFallsToTheLoadedSave", true, {{"installRoot", nowhere.string()}}, "Second"},
      {"EmptyRootCountsAsNone", true, {{"installRoot", ""}}, "Second"},
      {"NullRootCountsAsNone", true, {{"installRoot", nullptr}}, "Second"},
      {"NoSaveTakesTheFirstDiscovered", false, json::object(), "First"},
      {"UnresolvedRootAndNoSave", false, {{"installRoot", nowhere.string()}}, "First"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what an earlier row loaded, or the rows without a save would still answer Second. The
    // lock is a temporary that ends with this statement, before the load needs the state.
    state_.lock().world().reset();
    if (row.loaded) load_save();
    EXPECT_EQ(answered_by(row.args), row.answer);
  }
}

TEST_F(RecipeCandidates, ALoadedInstallationWithoutDataFallsToTheFirstDiscovered) {
  load_save();
  // Removed after the load, so the loaded world still refers to Second and the missing folder is
  // noticed when the recipes are asked for.
  fs::remove_all(stationeers::join_path(
      stationeers::join_path(stationeers::join_path(second_, "rocketstation_Data"), "StreamingAssets"), "Data"));
  EXPECT_EQ(answered_by(json::object()), "First");
}

TEST_F(RecipeCandidates, NothingResolvesWithoutDiscoveredInstallations) {
  // An empty environment names no profile, so discovery has nowhere to search; no save is loaded
  // in this test either.
  env_ = st::FakeEnvironment();
  EXPECT_EQ(answered_by(json::object()), kNoInstall);
  EXPECT_EQ(answered_by({{"installRoot", (dir_.path() / "nowhere").string()}}), kNoInstall);
  // An explicit installation still answers.
  EXPECT_EQ(answered_by({{"installRoot", other_.string()}}), "Other");
}

// The one command that survives a poisoned state goes on without the loaded
// save's folders.
TEST_F(RecipeCandidates, APoisonedStateLeavesTheLoadedSaveOut) {
  load_save();
  // Establishes that the save's installation is chosen while the state is sound, so the change to
  // First below is due to the poisoning.
  EXPECT_EQ(answered_by(json::object()), "Second");
  try {
    // The guard has to be alive when the exception leaves the block: its destruction during
    // unwinding is what poisons the state.
    auto world = state_.lock();
    throw std::runtime_error("a command failed while holding the state");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(answered_by(json::object()), "First");
  EXPECT_EQ(answered_by({{"installRoot", other_.string()}}), "Other");
}

// Member order and the forms of every value: optional numbers as null, kits,
// conditions, ingredients in document order, ids running across files.
TEST(RecipeAnswer, MembersInOrderWithNullsForAbsentNumbers) {
  st::TempDir dir;
  const fs::path root = dir.path() / "Game";
  st::make_install(root);
  // "abc" is no number and 1e999 exceeds a double, so both become null, and the Iron ingredient
  // stays in the list without its quantity. Copper, nested in Reagents, is listed like the direct
  // child Steel, and the stray "-" is passed over.
  st::write_recipe_file(
      root, "autolathe",
      st::recipe_document("AutolatheRecipes",
                          st::recipe_data("ItemKitWall", "<Time>5</Time><Energy>500.5</Energy><Steel>2</Steel>-"
                                                         "<Reagents><Copper>0.5</Copper></Reagents>") +
                              st::recipe_data("ItemWrench", "<Time>abc</Time><Iron>1e999</Iron>")));
  st::write_recipe_file(
      root, "furnace",
      st::recipe_document("FurnaceRecipes",
                          st::recipe_data("ItemSteelIngot",
                                          "<Iron>3</Iron ><Temperature><Start>900</Start><Stop>99999</Stop>"
                                          "</Temperature><RequiredMix Rule=\"Oxygen\"><Oxygen>1</Oxygen>"
                                          "<Nitrogen>0.5</Nitrogen></RequiredMix>")));
  AppState state;
  auto reply = invoke_handler(state, "cmd_load_recipes", CommandPayload{json{{"installRoot", root.string()}}.dump()},
                              st::FakeEnvironment().getter());
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->ok) << reply->body;
  // The upper bound 99999 is treated as open, leaving "Temp ≥ 900 K". The mix takes its label from
  // the Rule attribute, and a share of 1 is not written out while 0.5 is.
  EXPECT_EQ(reply->body,
            R"([{"id":0,"fabricator":"Autolathe","output":"ItemKitWall",)"
            R"("ingredients":[{"name":"Steel","quantity":2.0},{"name":"Copper","quantity":0.5}],)"
            R"("time":5.0,"energy":500.5,"conditions":[],"produces_kit":true},)"
            R"({"id":1,"fabricator":"Autolathe","output":"ItemWrench",)"
            R"("ingredients":[{"name":"Iron","quantity":null}],"time":null,"energy":null,"conditions":[],)"
            R"("produces_kit":false},)"
            R"({"id":2,"fabricator":"Furnace","output":"ItemSteelIngot","ingredients":[{"name":"Iron","quantity":3.0}],)"
            R"("time":null,"energy":null,"conditions":["Temp ≥ 900 K","Oxygen: Oxygen, Nitrogen 0.5"],)"
            R"("produces_kit":false}])");
}

TEST(RecipeAnswer, AnInstallationWithoutRecipeFilesAnswersAnEmptyList) {
  st::TempDir dir;
  const fs::path root = dir.path() / "Game";
  // The data folder exists but holds no recipe files. That is enough for the root to resolve, so
  // the answer is an empty list and not the missing-install failure.
  st::make_data_folder(root);
  AppState state;
  auto reply = invoke_handler(state, "cmd_load_recipes", CommandPayload{json{{"installRoot", root.string()}}.dump()},
                              st::FakeEnvironment().getter());
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->body, "[]");
}

}  // namespace
}  // namespace quillmoor
