/*
 * Builds world.xml texts by nesting string calls: element is the base of most other writers, thing
 * adds the typed record, and world wraps the finished body in the declaration and the root. Text
 * goes in as given, without escaping, so callers write entities themselves and can pass whole
 * elements as text. nested_shapes_world and old_shapes_world return fixed documents, while
 * varied_world derives its content from the round number alone, so equal counts give equal bytes.
 */
#include "support/world_xml.hpp"

namespace stationeers::testing {

// The root declares the xsi prefix because thing writes its type as xsi:type. The body is not
// checked, which lets tests of rejected documents pass a broken one.
std::string world(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
         std::string(body) + "\n</WorldData>\n";
}

// An empty text gives a start tag and an end tag with nothing between them. Callers that need the
// self-closing form, such as varied_world, write it as a literal.
std::string element(std::string_view name, std::string_view text) {
  return "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
}

std::string all_things(std::string_view things) { return element("AllThings", things); }

std::string thing(std::string_view type, std::string_view children) {
  std::string out = "\n  <ThingSaveData";
  if (!type.empty()) out += " xsi:type=\"" + std::string(type) + "\"";
  return out + ">" + std::string(children) + "</ThingSaveData>";
}

// The axes are text and not numbers, so a test picks the exact spelling a reader has to parse,
// such as 1e3, -0 or digits with spaces around them.
std::string position(std::string_view x, std::string_view y, std::string_view z) {
  return element("WorldPosition", element("x", x) + element("y", y) + element("z", z));
}

// The nested values differ from the record's own, so a mix-up shows: the ice has Quantity 2 and
// its SpawnGas 30.2016468, the battery has PowerStored 1800000 and its slot 36000, the human has
// Hydration 4.5 and the damage 1.25. In these three the nested element comes later, so a reader
// that keeps the last match by name alone would report the wrong number. The autolathe has no
// Quantity of its own, and the 50 belongs to its reagent.
std::string nested_shapes_world() {
  // PipeNetworkId, DaysLived and the atmosphere's ThingReferenceId follow a nested section, so a
  // reader finds them only if it returns to the record's own level when that section closes.
  return world(
      all_things(
          thing("DynamicThingSaveData",
                element("ReferenceId", "25259") + element("PrefabName", "ItemPureIceCarbonDioxide") +
                    position("1", "2", "3") + element("Quantity", "2") +
                    element("SpawnGas", element("Gastype", "CarbonDioxide") + element("Quantity", "30.2016468"))) +
          thing("StructureSaveData",
                element("ReferenceId", "7622") + element("PrefabName", "StructureAutolathe") +
                    element("CustomName", "Lathe") + position("4", "5", "6") +
                    element("Reagents", element("Reagent", element("Name", "Iron") + element("Quantity", "50")))) +
          thing("BatterySaveData",
                element("ReferenceId", "400") + element("PrefabName", "StructureBattery") +
                    position("7", "8", "9") + element("PowerStored", "1800000") +
                    element("Slots", element("Slot", element("PowerStored", "36000") +
                                                         position("70", "80", "90"))) +
                    element("PipeNetworkId", "12")) +
          thing("HumanSaveData",
                element("ReferenceId", "100") + element("PrefabName", "Character") + element("CustomName", "Ada") +
                    position("10", "11", "12") + element("OwnerSteamId", "76561198000000001") +
                    element("State", "Alive") +
                    element("States", element("State", element("StateName", "Open") + element("State", "1"))) +
                    element("HealthCurrent", "150") + element("Hydration", "4.5") + element("Mood", "0.8") +
                    element("DamageState", element("Brute", "0.5") + element("Hydration", "1.25")) +
                    element("DaysLived", "3"))) +
      element("Atmospheres",
              element("AtmosphereSaveData",
                      element("ReferenceId", "801") + element("Position", element("x", "-1") + element("y", "1") +
                                                                           element("z", "33")) +
                          element("Oxygen", "135.12064512471585") + element("Nitrogen", "0") +
                          element("Energy", "379267.72356782149") + element("Volume", "3187.5") +
                          element("Direction", element("x", "0.2168066") + element("y", "0.154304653") +
                                                   element("z", "-0.424093366")) +
                          element("NetworkReferenceId", "0") + element("ThingReferenceId", "0") +
                          element("CleanBurnRate", "0.5") + element("MothershipReferenceId", "7"))) +
      element("PlanetaryAtmosphere", "<GlobalGasMix><CarbonDioxide Value=\"0.95\" /><Volume Value=\"40000000000\" "
                                     "/></GlobalGasMix>"));
}

// Cells are whole numbers, unlike the text axes of position, so a loop can pass its counter
// directly or negated.
std::string grid(int x, int y, int z) {
  return element("Grid", element("x", std::to_string(x)) + element("y", std::to_string(y)) +
                             element("z", std::to_string(z)));
}

// The numbers depend on each other and have to change together. Housing 12 stands at (10, 20,
// -30), which is the first cell of room 1, and its atmosphere at (1, 2, -3), a tenth of that;
// frame 15 repeats this with 11 and 1.1. Room 2's cell (-5, 0, 7) matches no thing or atmosphere.
// The chip comes before the housing it names as parent, while the cell comes after its battery, so
// both orders occur.
std::string old_shapes_world() {
  // Holds what the two atmospheres have in common. The gases arrive as finished elements, so one
  // can state a Nitrogen of 0 while the other leaves Oxygen and Nitrogen out.
  const auto air = [](std::string_view owner, std::string_view x, std::string_view y, std::string_view z,
                      std::string_view gases) {
    return element("AtmosphereSaveData",
                   element("ThingReferenceId", owner) + element("NetworkReferenceId", "0") +
                       element("Position", element("x", x) + element("y", y) + element("z", z)) +
                       element("Volume", "8000") + element("Energy", "1500.5") + std::string(gases));
  };
  // The section is written with element, as all_things would name it AllThings. The chip's line
  // break is a character reference, so its source becomes two lines only once decoded.
  return world(
      "<DifficultySetting Id=\"Normal\" />\n<WorldSetting Id=\"Moon\" />\n" + element("WorldSeed", "1234") +
      element("Things",
              thing("HumanSaveData",
                    element("ReferenceId", "10") + element("PrefabName", "Character") + element("CustomName", "Ada") +
                        position("1.5", "2", "-3.25") + element("OwnerSteamId", "76561198000000001") +
                        element("State", "Alive") + element("HealthCurrent", "150") + element("Mood", "0.5") +
                        element("DamageState", element("Brute", "2")) + element("DaysLived", "4")) +
              thing("ProgrammableChipSaveData",
                    element("ReferenceId", "11") + element("PrefabName", "ItemIntegratedCircuit10") +
                        element("ParentReferenceId", "12") + element("ParentSlotId", "0") +
                        element("SourceCode", "move r0 1&#xA;yield")) +
              thing("StructureSaveData",
                    element("ReferenceId", "12") + element("PrefabName", "StructureCircuitHousing") +
                        element("CustomName", "Logic") + position("10", "20", "-30")) +
              thing("BatterySaveData",
                    element("ReferenceId", "13") + element("PrefabName", "StructureBattery") +
                        position("4", "5", "6") + element("PowerStored", "1800000")) +
              thing("DynamicThingSaveData",
                    element("ReferenceId", "14") + element("PrefabName", "ItemBatteryCell") +
                        element("ParentReferenceId", "13") + element("ParentSlotId", "1") +
                        element("PowerStored", "36000") + element("Quantity", "1")) +
              thing("StructureSaveData",
                    element("ReferenceId", "15") + element("PrefabName", "StructureFrameIron") +
                        position("11", "20", "-30"))) +
      element("Atmospheres", air("12", "1", "2", "-3", element("Oxygen", "20.5") + element("Nitrogen", "0")) +
                                 air("15", "1.1", "2", "-3", element("CarbonDioxide", "3"))) +
      element("Rooms",
              element("Room", element("Grids", grid(10, 20, -30) + grid(11, 20, -30)) + element("RoomId", "1")) +
                  element("Room", element("Grids", grid(-5, 0, 7)) + element("RoomId", "2"))));
}

// Each round adds seven things, one atmosphere and one room. With no rounds the sections are still
// written, but empty.
std::string varied_world(int rounds) {
  std::string things;
  std::string atmospheres;
  std::string rooms;
  for (int round = 0; round < rounds; ++round) {
    // Ids advance by ten a round: the battery takes id, and ref(1) to ref(7) serve the other
    // things and the atmosphere, so round 3 uses 1030 to 1037. An offset of 10 or more would run
    // into the next round's ids.
    const std::string id = std::to_string(1000 + round * 10);
    const auto ref = [&](int k) { return std::to_string(1000 + round * 10 + k); };
    // The fraction repeats every seven rounds, so round 9 gives 9.2. The whole part keeps the
    // value different in each round wherever it serves as a coordinate, a gas amount or damage.
    const std::string axis = std::to_string(round) + "." + std::to_string(round % 7);
    std::string code;
    // A chip gets one to five lines: round 7 gives three, for r0 to r2. Each line carries an
    // escaped character that the reader has to decode.
    for (int line = 0; line <= round % 5; ++line) code += "move r" + std::to_string(line) + " " + axis + " # a &lt; b\n";
    // Parents stay within the round: the cell names the battery, and the chip names the structure,
    // ref(2). The sixth thing is spelled out by hand because thing cannot write an extra attribute
    // or single quotes.
    things +=
        thing("BatterySaveData", element("ReferenceId", id) + element("PrefabName", "StructureBattery") +
                                     element("CustomName", "Bank &amp; " + id) + position(axis, "-" + axis, "3") +
                                     element("PowerStored", std::to_string(round * 1000) + ".5")) +
        thing("DynamicThingSaveData", element("ReferenceId", ref(1)) + element("PrefabName", "ItemBatteryCell") +
                                          element("ParentReferenceId", id) + element("ParentSlotId", "0") +
                                          element("PowerStored", "  36000 ") + element("Quantity", "1")) +
        thing("StructureSaveData", element("ReferenceId", ref(2)) +
                                       element("PrefabName", round % 2 ? "StructureFrame" : "StructureWallFrame") +
                                       "<CustomName>part<!-- split -->two<![CDATA[<three>]]></CustomName>" +
                                       position("  " + axis + "  ", "1e3", "-0") + "<PipeNetworkId/>") +
        thing("HumanSaveData",
              element("ReferenceId", ref(3)) + element("PrefabName", "Character") + element("CustomName", "H" + id) +
                  position("10", axis, "12") + element("OwnerSteamId", "7656119800000" + id) +
                  element("State", "Alive") + element("HealthCurrent", "150") + element("Hydration", "4.5") +
                  element("Mood", "0.8") + element("DamageState", element("Brute", axis) + element("Hydration", "1")) +
                  element("DaysLived", std::to_string(round))) +
        thing("ProgrammableChipSaveData", element("ReferenceId", ref(4)) + element("PrefabName", "ItemIntegratedCircuit10") +
                                              element("SourceCode", code) + element("ParentReferenceId", ref(2))) +
        "\n  <ThingSaveData note=\"a > b\" xsi:type='DynamicThingSaveData'>" + element("ReferenceId", ref(5)) +
        element("PrefabName", "ItemKitWall") + "</ThingSaveData>" + thing("", element("ReferenceId", ref(6)));
    // The owner is the structure of the same round. Direction brings a second x after the one in
    // Position, so an axis has to be told apart by its enclosing element.
    atmospheres += element(
        "AtmosphereSaveData",
        element("ReferenceId", ref(7)) + element("Position", element("x", axis) + element("y", "1") + element("z", "2")) +
            element("Oxygen", axis) + element("Nitrogen", "0") + element("Energy", "379267.5") +
            element("Direction", element("x", "0.2")) + element("ThingReferenceId", ref(2)));
    // Room ids cycle through 1 to 4, so rounds 0 and 4 both write a Room with id 1. RoomId stands
    // before the cells here, the reverse of old_shapes_world.
    rooms += element("Room", element("RoomId", std::to_string(round % 4 + 1)) + grid(round, 1, -round) + grid(0, round, 2));
  }
  // The three bytes of the UTF-8 byte order mark are added outside world, because they must come
  // before the declaration it writes.
  return "\xEF\xBB\xBF" +
         world("<!-- generated -->\n" + std::string("<DifficultySetting Id=\"Normal\" />") +
               "<WorldSetting Id='Lunar'/><StartCondition Id=\"DefaultStart\"/><StartLocation Id=\"Loc&amp;1\"/>" +
               element("WorldSeed", " 1234 ") + all_things(things) + element("Atmospheres", atmospheres) +
               element("PlanetaryAtmosphere",
                       "<GlobalGasMix><Oxygen Value=\"0.25\" /><Volume Value=\"4e10\" /></GlobalGasMix>") +
               element("Rooms", rooms));
}

}  // namespace stationeers::testing
