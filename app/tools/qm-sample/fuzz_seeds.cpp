/*
 * Builds small named inputs in memory and writes them out as one seed folder per fuzz target. The
 * caller's two sample texts are paired with the fixed lenient texts below into lists of file name
 * and bytes, and some lists are joined again for the targets that take several kinds of document.
 * Each list then goes through one writer, which creates the folder and its files. The first
 * failure ends the run, and folders written before it stay on disk.
 */
#include "fuzz_seeds.hpp"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

namespace qm_sample {

namespace {

namespace fs = std::filesystem;

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Files of the same name are replaced, while others already in the folder are left alone, so seeds
// from an earlier run can remain.
bool write_seeds(const fs::path& folder, const Seeds& seeds) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    // Written by length and in binary mode, because a command seed may begin with a zero byte,
    // which a C string write would take for the end.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show in the stream's state only after this;
    // the test below has to come later.
    out.close();
    if (ec || !out) {
      std::fprintf(stderr, "qm-sample: cannot write %s\n", (folder / name).c_str());
      return false;
    }
  }
  return true;
}

// A world.xml in the lenient shapes the game writes or players leave behind:
// stray text between elements, a space before ">" in an end tag, a thing
// commented out, entities in a custom name, a misspelt attribute.
constexpr std::string_view kLenientWorld = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <DifficultySetting Id="Normal" Idd="x" />-
  <WorldSeed> -12 </WorldSeed >
  <AllThings>
    <ThingSaveData xsi:type="StructureSaveData"><ReferenceId>7</ReferenceId><PrefabName>StructureFrame</PrefabName>
      <CustomName>a &amp; b &#x263A;</CustomName><WorldPosition><x>1e3</x><y>-0</y><z>2.5</z></WorldPosition>
    </ThingSaveData>
    <!-- <ThingSaveData><ReferenceId>8</ReferenceId></ThingSaveData> -->
    <ThingSaveData xsi:type="BatteryCellSaveData"><ReferenceId>9</ReferenceId><ParentReferenceId>7</ParentReferenceId>
      <PowerStored>12<!-- split -->5</PowerStored><Health>NaN</Health></ThingSaveData>
  </AllThings>
  <Rooms><RoomSaveData><RoomId>18446744073709551616</RoomId><Grids><long>1</long></Grids></RoomSaveData></Rooms>
</WorldData>
)";

// world_meta.xml whose date is a Windows file time, with stray text and a
// comment around the numbers.
constexpr std::string_view kLenientMeta = R"(<?xml version="1.0"?>
<WorldMetaData Id="x">
  <DateTime>133794627166458378</DateTime >-
  <DaysPast>4<!-- -->2</DaysPast>
  <WorldName>Mars</WorldName><NumberOfThings>99999999999</NumberOfThings>
</WorldMetaData>
)";

// Recipe files: the game's shape, another root name, the lenient shapes.
constexpr std::string_view kRecipes = R"(<?xml version="1.0" encoding="utf-8"?>
<GameData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <RecipeData>
    <PrefabName>ItemKitWall</PrefabName>
    <Recipe><Time>5</Time><Energy>500</Energy><Steel>2</Steel><Iron>0.5</Iron>
      <Temperature><Start>300</Start><Stop>99999</Stop></Temperature>
      <Pressure><Start>101.325</Start><Stop>150</Stop></Pressure>
      <RequiredMix Rule="Any"><Oxygen>1</Oxygen><Nitrogen>0.5</Nitrogen></RequiredMix>
    </Recipe>
  </RecipeData>
  <RecipeData><PrefabName>ItemSteelIngot</PrefabName><Recipe><Iron>3</Iron><Coal>1</Coal></Recipe></RecipeData>
</GameData>
)";
// Beside the loose markup, this one holds values a reader must decide about: an amount of zero, an
// amount that is no number ("x"), and a recipe that exists only inside a comment.
constexpr std::string_view kLenientRecipes = R"(<Recipes><RecipeData><PrefabName>ItemAstroloy</PrefabName>
<Recipe><Steel>0</Steel>-<Cobalt>1</Cobalt ><Reagents><Iron>3</Iron></Reagents></Recipe></RecipeData>
<!-- <RecipeData><PrefabName>ItemGone</PrefabName></RecipeData> -->
<RecipeData><PrefabName>Item&amp;B</PrefabName><Recipe><Mix Rulee="All"><Oxygen>x</Oxygen></Mix></Recipe></RecipeData>
</Recipes >
)";

// Used twice: alone as edits.json, and wrapped in an object as a command's body. The last edit is
// an array instead of an object with keys, and date_time is beyond 2^53, so a double cannot hold
// it exactly.
constexpr std::string_view kEdits = R"([
  {"kind":"SetThingText","reference_id":"1000","child":"CustomName","value":"Main <base>"},
  {"kind":"SetThingNestedText","reference_id":"1000","container":"WorldPosition","leaf":"x","value":"5.5"},
  {"kind":"SetAtmosphereText","reference_id":"9000","child":"Oxygen","value":"21"},
  {"kind":"SetWorldTime","date_time":133794627166458378,"days_past":43},
  {"kind":"RestoreOresInBox","x_min":-10,"x_max":10,"y_min":0,"y_max":200,"z_min":-10,"z_max":10,
   "allowed_ores":["Iron","Gold"]},
  ["SetThingText","1001","CustomName","x"]
])";

// The first byte picks the command in the order of the dispatcher's table.
Seeds command_seeds() {
  // Row 7 has an empty body, so its seed is the command byte alone. The cast is needed because
  // 0x81 is 129, which a signed char cannot hold, and braces reject a narrowing constant.
  const std::pair<char, std::string_view> calls[] = {
      {0, "{}"},
      {1, R"({"savePath":"World.save"})"},
      {2, R"({"savePath":"World.save","other":[1,{"a":null}]})"},
      {3, R"({"savePath":"World.save"})"},
      {4, R"({"installRoot":null})"},
      {5, "{}"},
      {6, "{}"},
      {7, ""},
      {8, "{}"},
      {9, R"({"xMin":-2147483648,"xMax":2147483647,"zMin":0,"zMax":1.5})"},
      {10, std::string_view(R"({"edits":)" "[]}")},
      {static_cast<char>(0x81), "\x01\x02"},
  };
  Seeds seeds;
  for (const auto& [command, body] : calls) {
    // The size is read before the new seed is added, so names count from call0 to call11.
    seeds.emplace_back("call" + std::to_string(seeds.size()), std::string(1, command) + std::string(body));
  }
  // Parentheses matter here: one character of value 10, the same command as the table's row with
  // an empty edit list. Braces would make a string of two characters, 1 and 10.
  seeds.emplace_back("edits", std::string(1, 10) + R"({"edits":)" + std::string(kEdits) + "}");
  return seeds;
}

}  // namespace

bool write_save_fuzz_seeds(const fs::path& dir, const std::string& world_xml, const std::string& world_meta_xml) {
  const Seeds worlds = {{"sample.xml", world_xml}, {"lenient.xml", std::string(kLenientWorld)}};
  const Seeds metas = {{"sample.xml", world_meta_xml}, {"lenient.xml", std::string(kLenientMeta)}};
  const Seeds recipes = {{"game.xml", std::string(kRecipes)}, {"lenient.xml", std::string(kLenientRecipes)}};
  Seeds documents = worlds;
  // The prefix keeps names apart: worlds and metas both have a sample.xml, and without it the
  // later file would overwrite the earlier one in the shared folder.
  for (const auto& [name, bytes] : metas) documents.emplace_back("meta-" + name, bytes);
  for (const auto& [name, bytes] : recipes) documents.emplace_back("recipes-" + name, bytes);
  Seeds rewrites = worlds;
  for (const auto& [name, bytes] : metas) rewrites.emplace_back("meta-" + name, bytes);
  return write_seeds(dir / "world_summary_fuzz", worlds) && write_seeds(dir / "world_detail_fuzz", worlds) &&
         write_seeds(dir / "world_meta_fuzz", metas) && write_seeds(dir / "recipe_file_fuzz", recipes) &&
         write_seeds(dir / "xml_tokenizer_fuzz", documents) && write_seeds(dir / "xml_rewrite_fuzz", rewrites) &&
         write_seeds(dir / "edit_decoding_fuzz", {{"edits.json", std::string(kEdits)}}) &&
         write_seeds(dir / "command_arguments_fuzz", command_seeds());
}

}  // namespace qm_sample
