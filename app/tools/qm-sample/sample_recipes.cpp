/*
 * Holds a small set of recipe files as XML text in the program itself and writes them out below a
 * given folder. Each text is a constant, kFiles pairs it with a file name, and
 * write_sample_recipes walks that table and stops at the first failure. The texts depend on one
 * another through item names: a recipe may list as an ingredient an item whose own recipe stands
 * in another text, so renaming an item means changing it in every text that mentions it. Nothing
 * is parsed or checked here, and a slip in the XML goes to disk as it stands.
 */
#include "sample_recipes.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qm_sample {

namespace fs = std::filesystem;

namespace {

// One output file: its name and its whole content. Both members are views that own nothing, which
// works because they point at string literals that live as long as the program; a view of a
// temporary string would dangle by the time the table is read.
struct RecipeFile {
  // The file name without its folder and without ".xml", which write_sample_recipes adds. Upper
  // and lower case are kept as written, so "PipeBender" becomes PipeBender.xml, a different name
  // from pipebender.xml on a case-sensitive file system. It need not resemble the root element of
  // the text: "cooking" goes with a root called Recipes.
  std::string_view file_key;
  // The bytes of the file, written unchanged. Each raw literal opens directly with the XML
  // declaration, because XML allows nothing before it, not even a line break; keep the text on the
  // same line as the opening bracket when editing.
  std::string_view xml;
};

// Kits, sheets and frames. Ingredients stand directly in Recipe or inside
// Reagents; stray text after an element and a comment between recipes, as the
// game's files have them.
constexpr std::string_view kAutolathe = R"(<?xml version="1.0" encoding="utf-8"?>
<AutolatheRecipes xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <RecipeData>
    <PrefabName>ItemIronSheets</PrefabName>
    <Recipe>
      <Time>5</Time>
      <Energy>500</Energy>
      <Iron>1</Iron>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemIronFrames</PrefabName>
    <Recipe>
      <Time>10</Time>
      <Energy>1000</Energy>
      <Iron>4</Iron>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemSteelSheets</PrefabName>
    <Recipe>
      <Time>5</Time>
      <Energy>750</Energy>
      <Steel>0.5</Steel>-
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemSteelFrames</PrefabName>
    <Recipe>
      <Time>12</Time>
      <Energy>1500</Energy>
      <Reagents>
        <Steel>2</Steel>
      </Reagents>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemGlassSheets</PrefabName>
    <Recipe>
      <Time>4</Time>
      <Energy>600</Energy>
      <Silicon>2</Silicon>
    </Recipe>
  </RecipeData>
  <!-- Structure kits -->
  <RecipeData>
    <PrefabName>ItemKitWall</PrefabName>
    <Recipe>
      <Time>8</Time>
      <Energy>900</Energy>
      <Reagents>
        <ItemSteelSheets>2</ItemSteelSheets>
      </Reagents>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitDoor</PrefabName>
    <Recipe>
      <Time>15</Time>
      <Energy>2000</Energy>
      <ItemSteelSheets>3</ItemSteelSheets>
      <ItemIronFrames>1</ItemIronFrames>
      <Copper>2</Copper>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitSolarPanel</PrefabName>
    <Recipe>
      <Time>20</Time>
      <Energy>2500</Energy>
      <ItemSteelSheets>2</ItemSteelSheets>
      <ItemGlassSheets>2</ItemGlassSheets>
      <ItemCableCoil>3</ItemCableCoil>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitFurnace</PrefabName>
    <Recipe>
      <Time>30</Time>
      <Energy>4000</Energy>
      <ItemSteelFrames>2</ItemSteelFrames>
      <ItemIronSheets>6</ItemIronSheets>
      <Copper>4</Copper>
    </Recipe>
  </RecipeData>
</AutolatheRecipes>
)";

// Cable, parts and chips: the intermediates of the kits above and of the tools.
constexpr std::string_view kElectronics = R"(<?xml version="1.0" encoding="utf-8"?>
<ElectronicsPrinterRecipes>
  <RecipeData>
    <PrefabName>ItemCableCoil</PrefabName>
    <Recipe>
      <Time>1</Time>
      <Energy>200</Energy>
      <Copper>0.5</Copper>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemElectronicParts</PrefabName>
    <Recipe>
      <Time>3</Time>
      <Energy>800</Energy>
      <Copper>1</Copper>
      <Gold>0.5</Gold>
      <Silicon>1</Silicon>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemIntegratedCircuit10</PrefabName>
    <Recipe>
      <Time>10</Time>
      <Energy>2500</Energy>
      <ItemElectronicParts>2</ItemElectronicParts>
      <Gold>1</Gold>
      <Electrum>1</Electrum>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemBatteryCell</PrefabName>
    <Recipe>
      <Time>6</Time>
      <Energy>1200</Energy>
      <Iron>2</Iron>
      <Copper>2</Copper>
      <Solder>1</Solder>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitBattery</PrefabName>
    <Recipe>
      <Time>25</Time>
      <Energy>6000</Energy>
      <ItemBatteryCell>4</ItemBatteryCell>
      <ItemSteelSheets>2</ItemSteelSheets>
      <Gold>2</Gold>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitLogicProcessor</PrefabName>
    <Recipe>
      <Time>15</Time>
      <Energy>3000</Energy>
      <ItemIntegratedCircuit10>1</ItemIntegratedCircuit10>
      <ItemElectronicParts>2</ItemElectronicParts>
      <ItemIronSheets>1</ItemIronSheets>
    </Recipe>
  </RecipeData>
</ElectronicsPrinterRecipes>
)";

// Tools need an open slot; its count is no ingredient.
constexpr std::string_view kToolManufacturer = R"(<?xml version="1.0" encoding="utf-8"?>
<ToolManufacturerRecipes>
  <RecipeData>
    <PrefabName>ItemWrench</PrefabName>
    <Recipe>
      <Time>4</Time>
      <Energy>400</Energy>
      <Iron>3</Iron>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemScrewdriver</PrefabName>
    <Recipe>
      <Time>3</Time>
      <Energy>300</Energy>
      <Iron>2</Iron>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemDrill</PrefabName>
    <Recipe>
      <Time>12</Time>
      <Energy>2400</Energy>
      <RequiresOpenSlot>1</RequiresOpenSlot>
      <Steel>2</Steel>
      <ItemElectronicParts>2</ItemElectronicParts>
      <ItemBatteryCell>1</ItemBatteryCell>
    </Recipe>
  </RecipeData>
</ToolManufacturerRecipes>
)";

// A recipe whose time the file leaves unreadable, and one without energy.
constexpr std::string_view kPipeBender = R"(<?xml version="1.0" encoding="utf-8"?>
<HydraulicPipeBenderRecipes>
  <RecipeData>
    <PrefabName>ItemKitPipe</PrefabName>
    <Recipe>
      <Time>2</Time>
      <Energy>250</Energy>
      <Iron>0.5</Iron>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitInsulatedPipe</PrefabName>
    <Recipe>
      <Time>n/a</Time>
      <Energy>400</Energy>
      <Steel>1</Steel>
      <ItemGlassSheets>0.5</ItemGlassSheets>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitPipeValve</PrefabName>
    <Recipe>
      <Time>6</Time>
      <Steel>1</Steel>
      <ItemElectronicParts>1</ItemElectronicParts>
    </Recipe>
  </RecipeData>
</HydraulicPipeBenderRecipes>
)";

// Sheets of a super alloy: the end tag with a space before ">".
constexpr std::string_view kRocketManufactory = R"(<?xml version="1.0" encoding="utf-8"?>
<RocketManufactoryRecipes>
  <RecipeData>
    <PrefabName>ItemAstroloySheets</PrefabName>
    <Recipe>
      <Time>8</Time>
      <Energy>3000</Energy>
      <Astroloy>1</Astroloy >
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemKitRocketEngine</PrefabName>
    <Recipe>
      <Time>60</Time>
      <Energy>25000</Energy>
      <ItemAstroloySheets>4</ItemAstroloySheets>
      <ItemIntegratedCircuit10>1</ItemIntegratedCircuit10>
      <Stellite>2</Stellite>
      <Inconel>2</Inconel>
    </Recipe>
  </RecipeData>
</RocketManufactoryRecipes>
)";

// Ores into ingots, and the alloys under temperature and pressure. One gas
// group has a misspelt rule attribute, so it shows under the plain label.
constexpr std::string_view kFurnace = R"(<?xml version="1.0" encoding="utf-8"?>
<FurnaceRecipes>
  <RecipeData><PrefabName>ItemIronIngot</PrefabName><Recipe><Iron>1</Iron></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemCopperIngot</PrefabName><Recipe><Copper>1</Copper></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemGoldIngot</PrefabName><Recipe><Gold>1</Gold></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemSilverIngot</PrefabName><Recipe><Silver>1</Silver></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemLeadIngot</PrefabName><Recipe><Lead>1</Lead></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemNickelIngot</PrefabName><Recipe><Nickel>1</Nickel></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemSiliconIngot</PrefabName><Recipe><Silicon>1</Silicon></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemCobaltIngot</PrefabName><Recipe><Cobalt>1</Cobalt></Recipe></RecipeData>
  <RecipeData>
    <PrefabName>ItemCharcoal</PrefabName>
    <Recipe>
      <Biomass>2</Biomass>
      <RequiredMix Rul="Any">
        <CarbonDioxide>1</CarbonDioxide>
        <Nitrogen>0.5</Nitrogen>
      </RequiredMix>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemSteelIngot</PrefabName>
    <Recipe>
      <Iron>3</Iron>
      <Coal>1</Coal>
      <Temperature>
        <Start>900</Start>
        <Stop>99999</Stop>
      </Temperature>
      <Pressure>
        <Start>1000</Start>
        <Stop>99999</Stop>
      </Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemElectrumIngot</PrefabName>
    <Recipe>
      <Gold>1</Gold>
      <Silver>1</Silver>
      <Temperature><Start>600</Start><Stop>99999</Stop></Temperature>
      <Pressure><Start>800</Start><Stop>2400</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemInvarIngot</PrefabName>
    <Recipe>
      <Iron>1</Iron>
      <Nickel>1</Nickel>
      <Temperature><Start>1200</Start><Stop>1500</Stop></Temperature>
      <Pressure><Start>18000</Start><Stop>20000</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemConstantanIngot</PrefabName>
    <Recipe>
      <Copper>1</Copper>
      <Nickel>1</Nickel>
      <Temperature><Start>1000</Start><Stop>99999</Stop></Temperature>
      <Pressure><Start>20000</Start><Stop>99999</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemSolderIngot</PrefabName>
    <Recipe>
      <Lead>1</Lead>
      <Iron>1</Iron>
      <Temperature><Start>350</Start><Stop>550</Stop></Temperature>
      <Pressure><Start>1000</Start><Stop>99999</Stop></Pressure>
    </Recipe>
  </RecipeData>
</FurnaceRecipes>
)";

// Melting ingots down again: each recipe consumes its own output.
constexpr std::string_view kArcFurnace = R"(<?xml version="1.0" encoding="utf-8"?>
<ArcFurnaceRecipeData>
  <RecipeData><PrefabName>ItemIronIngot</PrefabName><Recipe><Time>3</Time><Energy>2000</Energy><Iron>1</Iron></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemCopperIngot</PrefabName><Recipe><Time>3</Time><Energy>2000</Energy><Copper>1</Copper></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemSteelIngot</PrefabName><Recipe><Time>4</Time><Energy>3500</Energy><Steel>1</Steel></Recipe></RecipeData>
</ArcFurnaceRecipeData>
)";

// The super alloys, with a range that starts below freezing and a stop above
// the open bound; and two basic ingots, which stand in both ingot groups.
constexpr std::string_view kAdvancedFurnace = R"(<?xml version="1.0" encoding="utf-8"?>
<AdvancedFurnaceRecipeSet>
  <RecipeData><PrefabName>ItemIronIngot</PrefabName><Recipe><Time>2</Time><Energy>1500</Energy><Iron>1</Iron></Recipe></RecipeData>
  <RecipeData><PrefabName>ItemNickelIngot</PrefabName><Recipe><Time>2</Time><Energy>1500</Energy><Nickel>1</Nickel></Recipe></RecipeData>
  <RecipeData>
    <PrefabName>ItemAstroloyIngot</PrefabName>
    <Recipe>
      <Steel>2</Steel>
      <Copper>1</Copper>
      <Cobalt>1</Cobalt>
      <Temperature><Start>1000</Start><Stop>40000</Stop></Temperature>
      <Pressure><Start>30000</Start><Stop>100000</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemHastelloyIngot</PrefabName>
    <Recipe>
      <Silver>2</Silver>
      <Nickel>1</Nickel>
      <Cobalt>1</Cobalt>
      <Temperature><Start>950</Start><Stop>1000</Stop></Temperature>
      <Pressure><Start>25000</Start><Stop>30000</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemInconelIngot</PrefabName>
    <Recipe>
      <Gold>2</Gold>
      <Nickel>1</Nickel>
      <Steel>1</Steel>
      <Temperature><Start>600</Start><Stop>99999</Stop></Temperature>
      <Pressure><Start>23500</Start><Stop>24000</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemWaspaloyIngot</PrefabName>
    <Recipe>
      <Lead>2</Lead>
      <Silver>1</Silver>
      <Nickel>1</Nickel>
      <Temperature><Start>400</Start><Stop>800</Stop></Temperature>
      <Pressure><Start>50000</Start><Stop>99999</Stop></Pressure>
    </Recipe>
  </RecipeData>
  <RecipeData>
    <PrefabName>ItemStelliteIngot</PrefabName>
    <Recipe>
      <Silicon>2</Silicon>
      <Silver>1</Silver>
      <Cobalt>1</Cobalt>
      <Temperature><Start>1800</Start><Stop>99999</Stop></Temperature>
      <Pressure><Start>10000</Start><Stop>20000</Stop></Pressure>
      <RequiredMix Rule="Oxygen">
        <Oxygen>1</Oxygen>
      </RequiredMix>
    </Recipe>
  </RecipeData>
</AdvancedFurnaceRecipeSet>
)";

// A recipe with a time and a temperature range but neither energy nor pressure; in the two furnace
// texts a temperature range comes with a pressure range each time. Its start, 373.15, is the one
// bound in these texts with a fraction, so it exercises reading a decimal there. The ingredient
// ItemTomato has no recipe in the sample, so a chain of ingredients ends at it.
constexpr std::string_view kCooking = R"(<?xml version="1.0" encoding="utf-8"?>
<Recipes>
  <RecipeData>
    <PrefabName>ItemCookedTomato</PrefabName>
    <Recipe>
      <Time>5</Time>
      <ItemTomato>1</ItemTomato>
      <Temperature><Start>373.15</Start><Stop>99999</Stop></Temperature>
    </Recipe>
  </RecipeData>
</Recipes>
)";

// A fabricator the game ships with every recipe commented out.
constexpr std::string_view kReagentGrinder = R"(<?xml version="1.0" encoding="utf-8"?>
<!--
<ReagentGrinderRecipes>
  <RecipeData>
    <PrefabName>ItemFlour</PrefabName>
    <Recipe><ItemWheat>1</ItemWheat></Recipe>
  </RecipeData>
</ReagentGrinderRecipes>
-->
)";

constexpr std::array<RecipeFile, 10> kFiles = {{
    {"autolathe", kAutolathe},
    {"electronics", kElectronics},
    {"toolmanufacturer", kToolManufacturer},
    {"PipeBender", kPipeBender},
    {"rocketmanufactory", kRocketManufactory},
    {"furnace", kFurnace},
    {"arcfurnace", kArcFurnace},
    {"advancedfurnace", kAdvancedFurnace},
    {"cooking", kCooking},
    {"reagentgrinder", kReagentGrinder},
}};

}  // namespace

// Writes the table's files in order, replacing those already there, so a second run gives the same
// result. Other files in the folder are left alone; write_sample_installation puts its
// mineables.xml in the same Data folder, and as no key here has that name, the two functions can
// run in either order.
bool write_sample_recipes(const fs::path& streaming_assets) {
  const fs::path data = streaming_assets / "Data";
  // Taking an error code keeps create_directories from throwing on a file system error, so such a
  // failure ends in the message and the false result below like any other. A folder that already
  // exists is no error.
  std::error_code ec;
  // Creates missing parent folders too, so streaming_assets need not exist beforehand. It must
  // come before the loop, since opening an ofstream creates a file but never its folder.
  fs::create_directories(data, ec);
  for (const RecipeFile& file : kFiles) {
    // The key is copied into a std::string so that ".xml" can be appended; the key "furnace" gives
    // Data/furnace.xml.
    const fs::path path = data / (std::string(file.file_key) + ".xml");
    // Binary mode keeps the line ends as they stand in the literals, where text mode on Windows
    // would turn each into two characters. Truncating makes sure that a longer file from an
    // earlier run leaves no tail behind the new text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The length comes from the view, not from a terminating zero. If the open failed, the stream
    // is already in a failed state and this writes nothing.
    out.write(file.xml.data(), static_cast<std::streamsize>(file.xml.size()));
    // Closing before the test matters: the text may still sit in the stream's buffer, and a full
    // disk may show only when that is flushed. The destructor would flush as well, but its failure
    // would go unnoticed.
    out.close();
    // One test covers opening, writing and closing, because a stream's failure state stays set
    // until it is cleared. ec is set once before the loop, so a folder that could not be made is
    // reported on the first pass, under the name of the first file, autolathe.xml.
    if (ec || !out) {
      std::fprintf(stderr, "qm-sample: cannot write %s\n", path.c_str());
      // Files written on earlier passes stay on disk, so false can mean a partly filled folder.
      return false;
    }
  }
  // Reached only when every file in the table has been written and closed without an error.
  return true;
}

}  // namespace qm_sample
