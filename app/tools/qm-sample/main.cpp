// qm-sample: writes a sample profile folder with one game installation and two
// save folders, for the demo, the window smoke test and the page's tests.
//
//   qm-sample OUT_DIR [--things N] [--veins game|densest|sparse]
//   qm-sample --fuzz-seeds DIR     (seed inputs of the fuzz targets, one folder each)
//
// `qm-sample --help` says what each option does (the usage stands in
// sample_options.cpp). Prints the profile folder; point USERPROFILE at it and
// the program finds the installation and the saves.

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_seeds.hpp"
#include "sample_options.hpp"
#include "sample_recipes.hpp"
#include "sample_terrain.hpp"
#include "tool_main.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  std::string bytes;
};

bool write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const Entry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  return zip_close(archive) == 0;
}

std::string world_meta_xml(std::string_view world_name, std::string_view file_name, long long ticks, int days,
                           int things) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  xml += "<WorldMetaData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Id=\"sample-0001\">\n";
  xml += "  <Game>Stationeers</Game>\n";
  xml += "  <GameVersion>0.2.5499.24517</GameVersion>\n";
  xml += "  <DateTime>" + std::to_string(ticks) + "</DateTime>\n";
  xml += "  <DaysPast>" + std::to_string(days) + "</DaysPast>\n";
  xml += "  <WorldName>" + std::string(world_name) + "</WorldName>\n";
  xml += "  <WorldFileName>" + std::string(file_name) + "</WorldFileName>\n";
  xml += "  <WorkShopFileHandle>0</WorkShopFileHandle>\n";
  xml += "  <NumberOfRooms>2</NumberOfRooms>\n";
  xml += "  <NumberOfPipeNetworks>3</NumberOfPipeNetworks>\n";
  xml += "  <NumberOfCableNetworks>4</NumberOfCableNetworks>\n";
  xml += "  <NumberOfThings>" + std::to_string(things) + "</NumberOfThings>\n";
  xml += "  <NumberOfAtmospheres>2</NumberOfAtmospheres>\n";
  xml += "</WorldMetaData>\n";
  return xml;
}

void position(std::string& xml, double x, double y, double z) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "      <WorldPosition>\n        <x>%.3f</x>\n        <y>%.3f</y>\n        <z>%.3f</z>\n      </WorldPosition>\n", x, y, z);
  xml += buffer;
}

// One child element holding a number, in its shortest form.
void number_element(std::string& xml, std::string_view indent, std::string_view name, double value) {
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  xml += indent;
  xml += "<" + std::string(name) + ">";
  xml.append(digits, written.ptr);
  xml += "</" + std::string(name) + ">\n";
}

// A human as the game writes one: who owns it and whether it lives, the
// damage in total (0 unhurt) and by kind, the vitals, the days it has lived
// and its money.
struct HumanPlan {
  const char* state;
  double dx, dz;  // metres from where the player stands
  double health_current;
  double oxygenation, nutrition, hydration, mood, hygiene, food_quality;
  int days_lived;
  int currency;
  double brute, burn, oxygen, hydration_damage, starvation, toxic, radiation, stun, decay;
};

// Ada, who respawned eleven days ago, and the body she left where she
// suffocated on the way back from the tin vein: her 42 days on Mars.
constexpr HumanPlan kMarsHumans[] = {
    {"Alive", 0, 0, 4.5, 0.97, 72.5, 64.25, 0.82, 0.61, 0.35, 11, 350, 3, 1.5, 0, 0, 0, 0, 0, 0, 0},
    {"Dead", -18, -16, 100, 0, 21.5, 8.75, 0.12, 0.2, 0.3, 31, 0, 4, 0, 96, 0, 0, 0, 0, 0, 0},
};
// Ada on the Moon, a week in.
constexpr HumanPlan kMoonHumans[] = {
    {"Alive", 0, 0, 0, 1, 86, 90.5, 0.95, 0.88, 0.5, 7, 120, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

std::span<const HumanPlan> humans_of(std::string_view world) {
  if (world == "Mars") return kMarsHumans;
  return kMoonHumans;
}

void human_xml(std::string& xml, int id, const HumanPlan& human, double x, double y, double z) {
  constexpr std::string_view own = "      ";
  constexpr std::string_view damage = "        ";
  xml += "    <ThingSaveData xsi:type=\"HumanSaveData\">\n";
  xml += "      <ReferenceId>" + std::to_string(id) + "</ReferenceId>\n";
  xml += "      <PrefabName>Character</PrefabName>\n";
  xml += "      <CustomName>Ada</CustomName>\n";
  position(xml, x, y, z);
  xml += "      <OwnerSteamId>76561198000000001</OwnerSteamId>\n";
  xml += "      <State>" + std::string(human.state) + "</State>\n";
  number_element(xml, own, "HealthCurrent", human.health_current);
  xml += "      <DamageState>\n";
  number_element(xml, damage, "Brute", human.brute);
  number_element(xml, damage, "Burn", human.burn);
  number_element(xml, damage, "Oxygen", human.oxygen);
  number_element(xml, damage, "Hydration", human.hydration_damage);
  number_element(xml, damage, "Starvation", human.starvation);
  number_element(xml, damage, "Toxic", human.toxic);
  number_element(xml, damage, "Radiation", human.radiation);
  number_element(xml, damage, "Stun", human.stun);
  number_element(xml, damage, "Decay", human.decay);
  xml += "      </DamageState>\n";
  number_element(xml, own, "Oxygenation", human.oxygenation);
  number_element(xml, own, "Nutrition", human.nutrition);
  number_element(xml, own, "Hydration", human.hydration);
  number_element(xml, own, "Mood", human.mood);
  number_element(xml, own, "Hygiene", human.hygiene);
  number_element(xml, own, "FoodQuality", human.food_quality);
  number_element(xml, own, "DaysLived", human.days_lived);
  number_element(xml, own, "Currency", human.currency);
  xml += "    </ThingSaveData>\n";
}

// The things of a save of `world` with `structures` structures.
int thing_count(std::string_view world, int structures) {
  return structures + static_cast<int>(humans_of(world).size()) + 3;
}

// A world.xml with the shapes every reader meets: settings, structures (some
// frames), the humans, a chip, batteries inside a container, atmospheres,
// rooms. Everything stands on the world's ground: the structures in rows
// around the base's centre, four metres apart, the humans where they are,
// the suit the player wears with the player.
std::string world_xml(std::string_view world, std::string_view difficulty, int structures) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  xml += "<WorldData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  xml += "  <DifficultySetting Id=\"" + std::string(difficulty) + "\" />\n";
  xml += "  <WorldSetting Id=\"" + std::string(world) + "\" />\n";
  xml += "  <StartCondition Id=\"DefaultStart\" />\n";
  xml += "  <StartLocation Id=\"DefaultStartLocation\" />\n";
  xml += "  <WorldSeed>1234567</WorldSeed>\n";
  xml += "  <AllThings>\n";
  int id = 1000;
  // Rows a little wider than deep: 48 structures stand in 8 by 6.
  const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(structures * 4.0 / 3.0))));
  const int rows = (structures + columns - 1) / columns;
  constexpr double kSpacing = 4;
  for (int i = 0; i < structures; ++i) {
    static const char* prefabs[] = {"StructureSolarPanel", "StructureFrame", "StructureWallSmall",
                                    "StructureBattery", "StructurePipeStraight", "StructureCableJunction"};
    const char* prefab = prefabs[i % 6];
    const double x = qm_sample::kBaseCentre.x + (i % columns - (columns - 1) / 2.0) * kSpacing;
    const double z = qm_sample::kBaseCentre.z + (i / columns - (rows - 1) / 2.0) * kSpacing;
    xml += "    <ThingSaveData xsi:type=\"StructureSaveData\">\n";
    xml += "      <ReferenceId>" + std::to_string(id++) + "</ReferenceId>\n";
    xml += "      <PrefabName>" + std::string(prefab) + "</PrefabName>\n";
    xml += "      <CustomName />\n";
    position(xml, x, qm_sample::ground_height(world, x, z), z);
    if (std::string_view(prefab) == "StructureBattery") xml += "      <PowerStored>1500000</PowerStored>\n";
    xml += "      <Health>1</Health>\n";
    xml += "    </ThingSaveData>\n";
  }
  const int player = id;
  const double player_y = qm_sample::ground_height(world, qm_sample::kPlayerPlace.x, qm_sample::kPlayerPlace.z);
  for (const HumanPlan& human : humans_of(world)) {
    const double x = qm_sample::kPlayerPlace.x + human.dx;
    const double z = qm_sample::kPlayerPlace.z + human.dz;
    human_xml(xml, id++, human, x, qm_sample::ground_height(world, x, z), z);
  }
  const int suit = id++;
  xml += "    <ThingSaveData xsi:type=\"DynamicThingSaveData\">\n";
  xml += "      <ReferenceId>" + std::to_string(suit) + "</ReferenceId>\n";
  xml += "      <PrefabName>ItemEvaSuit</PrefabName>\n";
  xml += "      <ParentReferenceId>" + std::to_string(player) + "</ParentReferenceId>\n";
  xml += "      <ParentSlotId>3</ParentSlotId>\n";
  position(xml, qm_sample::kPlayerPlace.x, player_y, qm_sample::kPlayerPlace.z);
  xml += "    </ThingSaveData>\n";
  xml += "    <ThingSaveData xsi:type=\"BatteryCellSaveData\">\n";
  xml += "      <ReferenceId>" + std::to_string(id++) + "</ReferenceId>\n";
  xml += "      <PrefabName>ItemBatteryCell</PrefabName>\n";
  xml += "      <CustomName>Suit cell</CustomName>\n";
  xml += "      <ParentReferenceId>" + std::to_string(suit) + "</ParentReferenceId>\n";
  xml += "      <ParentSlotId>2</ParentSlotId>\n";
  xml += "      <PowerStored>28800</PowerStored>\n";
  xml += "    </ThingSaveData>\n";
  xml += "    <ThingSaveData xsi:type=\"ProgrammableChipSaveData\">\n";
  xml += "      <ReferenceId>" + std::to_string(id++) + "</ReferenceId>\n";
  xml += "      <PrefabName>ItemIntegratedCircuit10</PrefabName>\n";
  xml += "      <SourceCode>alias sensor d0&#10;l r0 sensor Temperature&#10;s db Setting r0</SourceCode>\n";
  xml += "    </ThingSaveData>\n";
  xml += "  </AllThings>\n";
  xml += "  <Atmospheres>\n";
  for (int a = 0; a < 2; ++a) {
    xml += "    <AtmosphereSaveData>\n";
    xml += "      <ReferenceId>" + std::to_string(9000 + a) + "</ReferenceId>\n";
    xml += "      <Volume>8000</Volume>\n      <Energy>1200000</Energy>\n";
    xml += "      <Oxygen>21.5</Oxygen>\n      <Nitrogen>78.1</Nitrogen>\n      <CarbonDioxide>0.4</CarbonDioxide>\n";
    xml += "    </AtmosphereSaveData>\n";
  }
  xml += "  </Atmospheres>\n";
  // Two rooms of the base: the detail reader counts one cell per Grid.
  xml += "  <Rooms>\n";
  xml += "    <Room>\n      <RoomId>1</RoomId>\n      <Grid><x>0</x><y>1</y><z>0</z></Grid>\n"
         "      <Grid><x>1</x><y>1</y><z>0</z></Grid>\n      <Grid><x>2</x><y>1</y><z>0</z></Grid>\n    </Room>\n";
  xml += "    <Room>\n      <RoomId>2</RoomId>\n      <Grid><x>0</x><y>1</y><z>4</z></Grid>\n"
         "      <Grid><x>1</x><y>1</y><z>4</z></Grid>\n    </Room>\n";
  xml += "  </Rooms>\n";
  // The planet's own air, as the game keeps it: one element per gas with a raw Value.
  xml += "  <PlanetaryAtmosphere>\n    <GlobalGasMix>\n      <Oxygen Value=\"0.001\" />\n"
         "      <Nitrogen Value=\"0.08\" />\n      <CarbonDioxide Value=\"4.7\" />\n"
         "      <Volatiles Value=\"0\" />\n    </GlobalGasMix>\n  </PlanetaryAtmosphere>\n";
  xml += "</WorldData>\n";
  return xml;
}

bool write_save_folder(const fs::path& saves, std::string_view name, std::string_view world,
                       std::string_view difficulty, long long ticks, int days, int structures, int backups) {
  fs::path folder = saves / std::string(name);
  fs::create_directories(folder / "autosave");
  std::vector<Entry> entries = {
      {"world_meta.xml", world_meta_xml(world, name, ticks, days, thing_count(world, structures))},
      {"world.xml", world_xml(world, difficulty, structures)},
      {"terrain.dat", qm_sample::sample_terrain_dat(world)},
  };
  fs::path save = folder / (std::string(name) + ".save");
  if (!write_zip(save, entries)) return false;
  for (int b = 0; b < backups; ++b) {
    fs::path backup = folder / (std::string(name) + ".save.backup-" + std::to_string(20260101 + b));
    fs::copy_file(save, backup, fs::copy_options::overwrite_existing);
  }
  return write_zip(folder / "autosave" / (std::string(name) + ".save"), entries);
}

// The seeds of every fuzz target: the terrain readers' from the installation's
// files, the save readers' from a small save of the Moon.
bool write_fuzz_seeds(const fs::path& dir) {
  const std::string world = world_xml("Moon", "Easy", 12);
  const std::string meta = world_meta_xml("Moon", "Lunar Base", 133488768000000000LL, 7, thing_count("Moon", 12));
  std::vector<Entry> save;
  save.push_back({"world_meta.xml", meta});
  save.push_back({"world.xml", world});
  save.push_back({"terrain.dat", qm_sample::sample_terrain_dat("Moon")});
  const fs::path archive_seeds = dir / "save_archive_fuzz";
  std::error_code ec;
  fs::create_directories(archive_seeds, ec);
  if (ec) {
    std::fprintf(stderr, "qm-sample: cannot create %s: %s\n", archive_seeds.c_str(), ec.message().c_str());
    return false;
  }
  if (!qm_sample::write_fuzz_seeds(dir) || !qm_sample::write_save_fuzz_seeds(dir, world, meta)) return false;
  if (!write_zip(archive_seeds / "sample.save", save)) {
    std::fprintf(stderr, "qm-sample: cannot write %s\n", (archive_seeds / "sample.save").c_str());
    return false;
  }
  return true;
}

// The sample profile `sample` asks for; 0, or 1 with a message when a file
// cannot be written.
int write_sample(const qm_sample::WriteSample& sample) {
  const fs::path out = fs::absolute(sample.out_dir);
  const fs::path profile = out / "profile";
  const fs::path documents = profile / "Documents";
  const fs::path install = documents / "SteamLibrary" / "steamapps" / "common" / "Stationeers";
  const fs::path assets = install / "rocketstation_Data" / "StreamingAssets";
  std::error_code ec;
  fs::create_directories(assets / "Worlds" / "Mars" / "Terrain", ec);
  fs::create_directories(assets / "Worlds" / "Moon", ec);
  fs::create_directories(assets / "Data", ec);
  if (ec) {
    std::fprintf(stderr, "qm-sample: cannot create %s: %s\n", assets.c_str(), ec.message().c_str());
    return 1;
  }
  if (!qm_sample::write_sample_installation(assets, sample.density) || !qm_sample::write_sample_recipes(assets)) {
    return 1;
  }
  const fs::path saves = documents / "My Games" / "Stationeers" / "saves";
  // Dates as the game writes them, in 100 ns ticks since 1601-01-01 UTC: Mars
  // holds a real save's value (2024-12-23 21:25:16.645 UTC), whose last
  // digits a double cannot hold.
  bool ok = write_save_folder(saves, "Mars Colony", "Mars", "Normal", 133794627166458378LL, 42, sample.structures,
                              2) &&
            write_save_folder(saves, "Lunar Base", "Moon", "Easy", 133488768000000000LL, 7, sample.structures / 4, 0);
  if (!ok) {
    std::fputs("qm-sample: could not write the sample saves\n", stderr);
    return 1;
  }
  std::printf("%s\n", profile.c_str());
  return 0;
}

int run(int argc, char** argv) {
  const auto command = qm_sample::parse_arguments(std::span<const char* const>(argv + 1, argv + argc));
  if (!command) {
    std::fprintf(stderr, "qm-sample: %s\n", command.error().c_str());
    std::fputs(std::string(qm_sample::usage_text()).c_str(), stderr);
    return 2;
  }
  if (std::holds_alternative<qm_sample::ShowHelp>(*command)) {
    std::fputs(std::string(qm_sample::usage_text()).c_str(), stdout);
    return 0;
  }
  if (const auto* seeds = std::get_if<qm_sample::WriteFuzzSeeds>(&*command)) {
    return write_fuzz_seeds(seeds->dir) ? 0 : 1;
  }
  return write_sample(std::get<qm_sample::WriteSample>(*command));
}

}  // namespace

// A save folder that cannot be made, or a backup that cannot be copied, throws.
int main(int argc, char** argv) {
  return quillmoor::tools::run_main("qm-sample", [&] { return run(argc, argv); });
}
