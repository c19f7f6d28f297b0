#pragma once

// A generated save of realistic shape and size for the world benchmarks: a
// world.xml laid out as the game writes it (two-space indentation, one thing
// record per ThingSaveData, grid-aligned structures, items and battery cells
// held in containers, a few players, programmable chips with source code,
// atmospheres) and a world_meta.xml, stored in a ZIP archive the way the game
// stores them (Deflate).
//
// Header-only: bench/CMakeLists.txt builds each bench/*.cpp as one program.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_process.hpp"  // Options, TempFolder, kMiB
#include "xorshift.hpp"

namespace quillmoor::bench {

// What the generator put into world.xml, for the benchmarks to check the
// answers of the code under test against.
struct GeneratedWorld {
  std::string xml;
  std::uint64_t things = 0;
  std::uint64_t structures = 0;  // positioned things whose prefab starts with "Structure"
  std::uint64_t humans = 0;
  std::uint64_t chips = 0;
  std::uint64_t batteries = 0;  // things with a PowerStored number
  std::uint64_t atmospheres = 0;
  // A thing about halfway through the file that has a custom name: the target
  // of the edit benchmark.
  std::string edit_reference_id;
};

namespace detail {

// Deterministic, so every run measures the same document.
using Rng = XorShift<11>;

inline constexpr std::string_view kStructures[] = {
    "StructureWallSmall",       "StructureFrame",           "StructureFrameIron",
    "StructureCableStraight",   "StructureCableCorner",     "StructurePipeStraight",
    "StructurePipeCorner",      "StructureCompositeWall",   "StructureCompositeFloorGrating",
    "StructureSolarPanel",      "StructureGasSensor",       "StructureLogicMemory",
    "StructureAirlock",         "StructureLocker",          "StructureAreaPowerControl",
    "StructureBatteryCharger",  "StructureCircuitHousing",  "StructureVolumePump",
    "StructureWallLight",       "StructureCableJunction",
};
// Station batteries: structures that are batteries themselves.
inline constexpr std::string_view kStationBatteries[] = {"StructureBattery", "StructureBatteryLarge"};
inline constexpr std::string_view kStructureTypes[] = {"StructureSaveData", "DeviceSaveData",
                                                       "ElectricalInputOutputSaveData", "DeviceAtmosphericSaveData"};
inline constexpr std::string_view kItems[] = {"ItemIronIngot", "ItemCopperOre", "ItemSteelSheets", "ItemKitPipe",
                                              "ItemCableCoil", "ItemWrench",     "ItemScrewdriver", "ItemFlashlight",
                                              "ItemGasFilterOxygen", "ItemKitWall"};
inline constexpr std::string_view kCells[] = {"ItemBatteryCell", "ItemBatteryCellLarge", "ItemBatteryCellNuclear"};
inline constexpr std::string_view kStates[] = {"On", "Open", "Lock", "Mode", "Error", "Powered", "Setting"};
inline constexpr std::string_view kRotations[][4] = {
    {"0", "0", "0", "1"},
    {"0", "0.7071068", "0", "0.7071068"},
    {"0", "1", "0", "0"},
    {"0", "-0.7071068", "0", "0.7071068"},
    {"0.7071068", "0", "0", "0.7071068"},
};
inline constexpr std::string_view kPlayers[] = {"Ada", "Bertil", "Chandra", "Dagny", "Emeka", "Farrah", "Goran"};

class WorldWriter {
 public:
  explicit WorldWriter(std::string& out) : out_(out) {}

  void text(std::string_view s) { out_.append(s); }
  void number(long long value) {
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof buffer, "%lld", value);
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  void decimal(double value, int digits) {
    char buffer[40];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  // <name>value</name> at the given indentation.
  void leaf(int indent, std::string_view name, std::string_view value) {
    pad(indent);
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += value;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  void leaf_number(int indent, std::string_view name, long long value) {
    open_inline(indent, name);
    number(value);
    close_inline(name);
  }
  void leaf_decimal(int indent, std::string_view name, double value, int digits) {
    open_inline(indent, name);
    decimal(value, digits);
    close_inline(name);
  }
  void empty(int indent, std::string_view name) {
    pad(indent);
    out_ += '<';
    out_ += name;
    out_ += " />\n";
  }
  void open(int indent, std::string_view name) {
    pad(indent);
    out_ += '<';
    out_ += name;
    out_ += ">\n";
  }
  void close(int indent, std::string_view name) {
    pad(indent);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

 private:
  void pad(int indent) { out_.append(static_cast<std::size_t>(indent), ' '); }
  void open_inline(int indent, std::string_view name) {
    pad(indent);
    out_ += '<';
    out_ += name;
    out_ += '>';
  }
  void close_inline(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  std::string& out_;
};

class WorldGenerator {
 public:
  explicit WorldGenerator(GeneratedWorld& world) : world_(world), w_(world.xml) {}

  void generate(std::size_t target_bytes) {
    target_bytes_ = target_bytes;
    std::string& out = world_.xml;
    out.reserve(target_bytes + (std::size_t{1} << 20));
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<WorldData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    w_.leaf(2, "GameVersion", "0.2.5499.24517");
    w_.leaf(2, "DateTime", "638412345678901234");
    w_.leaf(2, "DaysPast", "212");
    w_.leaf(2, "WorldSeed", "1866359327");
    out += "  <DifficultySetting Id=\"Normal\" />\n"
           "  <WorldSetting Id=\"Mars2\" />\n"
           "  <StartCondition Id=\"DefaultStartCondition\" />\n"
           "  <StartLocation Id=\"MarsSpawnCanyonOverlook\" />\n";
    w_.open(2, "AllThings");
    // About one atmosphere record per twelve things follows the things; leave
    // room for them so the whole file lands near the target.
    const std::size_t things_end = target_bytes - target_bytes / 22;
    while (out.size() < things_end) thing();
    w_.close(2, "AllThings");
    w_.open(2, "Atmospheres");
    const std::size_t tail = 64;
    while (out.size() + tail < target_bytes) atmosphere();
    w_.close(2, "Atmospheres");
    out += "</WorldData>\n";
  }

 private:
  long long new_id() { return next_id_++; }

  void header(long long id, std::string_view type, std::string_view prefab) {
    std::string& out = world_.xml;
    out += "    <ThingSaveData xsi:type=\"";
    out += type;
    out += "\">\n";
    w_.leaf_number(6, "ReferenceId", id);
    w_.leaf(6, "PrefabName", prefab);
    ++world_.things;
  }

  void custom_name(std::string_view name) {
    if (name.empty()) {
      w_.empty(6, "CustomName");
      w_.leaf(6, "HasCustomName", "false");
    } else {
      w_.leaf(6, "CustomName", name);
      w_.leaf(6, "HasCustomName", "true");
    }
  }

  void parent(long long parent_id, int slot) {
    w_.leaf_number(6, "ParentReferenceId", parent_id);
    w_.leaf_number(6, "ParentSlotId", slot);
  }

  void vector(std::string_view name, double x, double y, double z, int digits) {
    w_.open(6, name);
    w_.leaf_decimal(8, "x", x, digits);
    w_.leaf_decimal(8, "y", y, digits);
    w_.leaf_decimal(8, "z", z, digits);
    w_.close(6, name);
  }

  void rotation() {
    const auto& r = kRotations[rng_.below(std::size(kRotations))];
    w_.open(6, "WorldRotation");
    w_.leaf(8, "x", r[0]);
    w_.leaf(8, "y", r[1]);
    w_.leaf(8, "z", r[2]);
    w_.leaf(8, "w", r[3]);
    w_.close(6, "WorldRotation");
  }

  void damage(bool worn) {
    w_.open(6, "DamageState");
    w_.leaf(8, "Brute", worn && rng_.chance(30) ? "0.5" : "0");
    w_.leaf(8, "Burn", "0");
    w_.leaf(8, "Oxygen", "0");
    w_.leaf(8, "Decay", worn && rng_.chance(20) ? "1.25" : "0");
    w_.leaf(8, "Stun", "0");
    w_.leaf(8, "Toxic", "0");
    w_.leaf(8, "Radiation", "0");
    w_.close(6, "DamageState");
    w_.leaf_number(6, "Health", worn && rng_.chance(10) ? 80 + rng_.below(20) : 100);
  }

  void states(int count) {
    if (count == 0) {
      w_.empty(6, "States");
      return;
    }
    w_.open(6, "States");
    for (int i = 0; i < count; ++i) {
      w_.open(8, "StateSaveData");
      w_.leaf(10, "StateName", kStates[rng_.below(std::size(kStates))]);
      w_.leaf_number(10, "State", rng_.below(2));
      w_.close(8, "StateSaveData");
    }
    w_.close(6, "States");
  }

  void slots(int count) {
    if (count == 0) {
      w_.empty(6, "Slots");
      return;
    }
    w_.open(6, "Slots");
    for (int i = 0; i < count; ++i) {
      w_.open(8, "SlotSaveData");
      w_.leaf_number(10, "SlotId", i);
      w_.leaf_number(10, "OccupantId", 0);
      w_.close(8, "SlotSaveData");
    }
    w_.close(6, "Slots");
  }

  void footer(bool structure) {
    w_.leaf(6, "Indestructable", "false");
    w_.leaf_number(6, "OwnerSteamId", 0);
    if (structure) {
      w_.leaf_number(6, "CustomColor", -1);
      w_.leaf_number(6, "CurrentBuildState", rng_.chance(90) ? 2 : 1);
    }
    world_.xml += "    </ThingSaveData>\n";
  }

  // Grid-aligned, as the game places structures: half-metre steps around the base.
  double grid(double centre, double spread) { return centre + 0.5 * (static_cast<int>(rng_.below(static_cast<std::uint32_t>(spread * 4))) - spread * 2); }

  void structure() {
    const long long id = new_id();
    const bool station_battery = rng_.chance(4);
    const std::string_view prefab = station_battery ? kStationBatteries[rng_.below(2)]
                                                    : kStructures[rng_.below(std::size(kStructures))];
    header(id, station_battery ? "BatterySaveData" : kStructureTypes[rng_.below(std::size(kStructureTypes))], prefab);
    std::string name;
    if (rng_.chance(8)) name = "Bay " + std::to_string(id % 97) + " &amp; store";
    custom_name(name);
    if (!name.empty() && edit_candidate_) {
      world_.edit_reference_id = std::to_string(id);
      edit_candidate_ = false;
    }
    parent(0, -1);
    vector("WorldPosition", grid(base_x_, 80), grid(base_y_, 12), grid(base_z_, 80), 8);
    rotation();
    damage(true);
    const int state_count = static_cast<int>(rng_.below(3));
    states(state_count);
    const bool container = prefab == "StructureLocker" || prefab == "StructureAreaPowerControl" ||
                           prefab == "StructureBatteryCharger" || prefab == "StructureCircuitHousing";
    slots(container ? 2 + static_cast<int>(rng_.below(3)) : 0);
    if (station_battery) {
      w_.leaf_decimal(6, "PowerStored", rng_.unit() * 3600000.0, 9);
      ++world_.batteries;
    }
    footer(true);
    ++world_.structures;
    if (container) containers_.push_back(id);
    if (containers_.size() > 64) containers_.erase(containers_.begin());
    if (rng_.chance(1)) {
      // Bases are spread over the map.
      base_x_ = (rng_.unit() - 0.5) * 3000.0;
      base_z_ = (rng_.unit() - 0.5) * 3000.0;
      base_y_ = 60.0 + rng_.unit() * 80.0;
    }
  }

  long long some_container() { return containers_.empty() ? 0 : containers_[rng_.below(static_cast<std::uint32_t>(containers_.size()))]; }

  // A loose item lies somewhere with an arbitrary position; a held one gives
  // no position of its own, the game places it with its container.
  void item() {
    const long long id = new_id();
    const std::string_view prefab = kItems[rng_.below(std::size(kItems))];
    header(id, rng_.chance(50) ? "StackableSaveData" : "DynamicThingSaveData", prefab);
    custom_name({});
    const long long holder = rng_.chance(60) ? some_container() : 0;
    parent(holder, holder != 0 ? static_cast<int>(rng_.below(4)) : -1);
    if (holder == 0) {
      vector("WorldPosition", base_x_ + rng_.unit() * 40.0, base_y_ + rng_.unit() * 3.0, base_z_ + rng_.unit() * 40.0, 7);
      rotation();
      vector("Velocity", 0, 0, 0, 3);
    }
    damage(false);
    states(0);
    slots(prefab == "ItemFlashlight" ? 1 : 0);
    if (prefab == "ItemFlashlight") tools_.push_back(id);
    if (tools_.size() > 32) tools_.erase(tools_.begin());
    w_.leaf_number(6, "Quantity", 1 + rng_.below(50));
    footer(false);
  }

  // Battery cells in chargers, power controls and tools: most have no position
  // of their own, so their position comes from the chain of holders.
  void cell() {
    const long long id = new_id();
    header(id, "DynamicThingSaveData", kCells[rng_.below(std::size(kCells))]);
    custom_name({});
    long long holder = 0;
    if (rng_.chance(30) && !tools_.empty()) {
      holder = tools_[rng_.below(static_cast<std::uint32_t>(tools_.size()))];
    } else if (rng_.chance(85)) {
      holder = some_container();
    }
    parent(holder, holder != 0 ? 0 : -1);
    if (holder == 0 || rng_.chance(20)) {
      vector("WorldPosition", base_x_ + rng_.unit() * 40.0, base_y_ + rng_.unit() * 3.0, base_z_ + rng_.unit() * 40.0, 7);
      rotation();
    }
    damage(false);
    states(0);
    slots(0);
    w_.leaf_decimal(6, "PowerStored", rng_.unit() * 288000.0, 8);
    footer(false);
    ++world_.batteries;
  }

  void chip() {
    const long long id = new_id();
    header(id, "ProgrammableChipSaveData", "ItemIntegratedCircuit10");
    custom_name({});
    const long long holder = some_container();
    parent(holder, holder != 0 ? 1 : -1);
    damage(false);
    states(0);
    slots(0);
    // Source code as the game stores it: line breaks as character references,
    // comparisons escaped.
    w_.leaf(6, "SourceCode",
            "alias sensor d0&#xA;alias pump d1&#xA;define TARGET 101&#xA;start:&#xA;l r0 sensor Pressure&#xA;"
            "slt r1 r0 TARGET&#xA;s pump On r1&#xA;yield&#xA;j start&#xA;# keep &lt;= 101 kPa");
    w_.leaf_number(6, "LineNumber", rng_.below(9));
    footer(false);
    ++world_.chips;
  }

  void human() {
    const long long id = new_id();
    header(id, "HumanSaveData", "Character");
    std::string name(kPlayers[world_.humans % std::size(kPlayers)]);
    custom_name(name);
    parent(0, -1);
    vector("WorldPosition", base_x_ + rng_.unit() * 20.0, base_y_ + 1.0, base_z_ + rng_.unit() * 20.0, 7);
    rotation();
    vector("Velocity", 0, 0, 0, 3);
    damage(true);
    states(0);
    slots(8);
    w_.leaf_decimal(6, "Nutrition", 50.0 + rng_.unit() * 50.0, 6);
    w_.leaf_decimal(6, "Hydration", 40.0 + rng_.unit() * 60.0, 6);
    w_.leaf(6, "SteamId", "76561198000000000");
    footer(false);
    ++world_.humans;
  }

  void thing() {
    // Pick the edit target among the structures about halfway through.
    if (world_.edit_reference_id.empty() && world_.xml.size() > target_bytes_ / 2) edit_candidate_ = true;
    if (world_.things % 10000 == 500) {
      human();
      return;
    }
    const std::uint32_t roll = rng_.below(1000);
    if (roll < 600) {
      structure();
    } else if (roll < 820) {
      item();
    } else if (roll < 980) {
      cell();
    } else {
      chip();
    }
  }

  void atmosphere() {
    w_.open(4, "AtmosphereSaveData");
    w_.leaf_number(6, "ReferenceId", new_id());
    w_.leaf_number(6, "Room", 1 + rng_.below(400));
    vector("Position", grid(base_x_, 80), grid(base_y_, 12), grid(base_z_, 80), 8);
    w_.leaf_decimal(6, "Volume", 8000, 6);
    w_.leaf_decimal(6, "Oxygen", rng_.unit() * 20.0, 7);
    w_.leaf_decimal(6, "Nitrogen", rng_.unit() * 60.0, 7);
    w_.leaf_decimal(6, "CarbonDioxide", rng_.unit() * 1.0, 7);
    w_.leaf(6, "Volatiles", "0");
    w_.leaf(6, "Pollutant", "0");
    w_.leaf(6, "Water", "0");
    w_.leaf_decimal(6, "Energy", rng_.unit() * 1.0e6, 8);
    w_.close(4, "AtmosphereSaveData");
    ++world_.atmospheres;
  }

  GeneratedWorld& world_;
  WorldWriter w_;
  Rng rng_;
  long long next_id_ = 100001;
  double base_x_ = 412.0, base_y_ = 96.0, base_z_ = -230.0;
  std::vector<long long> containers_;
  std::vector<long long> tools_;
  bool edit_candidate_ = false;
  std::size_t target_bytes_ = 0;
};

}  // namespace detail

// A world.xml of about `target_bytes` bytes (about 1 KB per thing).
inline GeneratedWorld generate_world_xml(std::size_t target_bytes) {
  GeneratedWorld world;
  detail::WorldGenerator generator(world);
  generator.generate(target_bytes);
  return world;
}

inline std::string generate_world_meta(const GeneratedWorld& world) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<WorldMetaData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Id=\"bench-world\">\n"
      "  <Game>Stationeers</Game>\n"
      "  <GameVersion>0.2.5499.24517</GameVersion>\n"
      "  <DateTime>638412345678901234</DateTime>\n"
      "  <DaysPast>212</DaysPast>\n"
      "  <WorldName>Mars2</WorldName>\n"
      "  <WorldFileName>Bench</WorldFileName>\n"
      "  <WorkShopFileHandle>0</WorkShopFileHandle>\n"
      "  <NumberOfRooms>400</NumberOfRooms>\n"
      "  <NumberOfPipeNetworks>1200</NumberOfPipeNetworks>\n"
      "  <NumberOfCableNetworks>800</NumberOfCableNetworks>\n";
  out += "  <NumberOfThings>" + std::to_string(world.things) + "</NumberOfThings>\n";
  out += "  <NumberOfAtmospheres>" + std::to_string(world.atmospheres) + "</NumberOfAtmospheres>\n";
  out += "</WorldMetaData>\n";
  return out;
}

struct SaveEntry {
  std::string_view name;
  std::string_view bytes;
};

// Writes a ZIP archive of `entries` (Deflate level 6) at `path`; throws on failure.
inline void write_save_archive(const std::filesystem::path& path, const std::vector<SaveEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const SaveEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const std::string name(entry.name);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
      if (source != nullptr && index < 0) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path.string());
    }
  }
  if (zip_close(archive) != 0) {
    const std::string message = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string() + ": " + message);
  }
}

// A save of about `mb` MiB of world.xml plus its world_meta.xml at `path`. The
// answer describes the world (its `xml` released) and `xml_bytes` its size.
inline GeneratedWorld write_generated_save(const std::filesystem::path& path, double mb, std::uint64_t& xml_bytes) {
  GeneratedWorld world = generate_world_xml(static_cast<std::size_t>(mb * kMiB));
  const std::string meta = generate_world_meta(world);
  write_save_archive(path, {{"world.xml", world.xml}, {"world_meta.xml", meta}});
  xml_bytes = world.xml.size();
  world.xml = std::string();
  return world;
}

// A world phase's arguments: its mode, the save, and the counts the generator
// wrote into it (things, structures, humans, chips, batteries, atmospheres), for
// the phase to check its answer against; a benchmark may add more after them.
inline constexpr std::size_t kWorldPhaseArgs = 8;

inline std::vector<std::string> world_phase_args(Mode mode, const std::string& save_path, const GeneratedWorld& facts) {
  return {std::string(to_string(mode)),    save_path,
          std::to_string(facts.things),    std::to_string(facts.structures),
          std::to_string(facts.humans),    std::to_string(facts.chips),
          std::to_string(facts.batteries), std::to_string(facts.atmospheres)};
}

// The counts of world_phase_args, read back in the phase (no `xml`).
inline GeneratedWorld world_phase_facts(const std::vector<std::string>& args) {
  GeneratedWorld facts;
  facts.things = phase_count(args, 2);
  facts.structures = phase_count(args, 3);
  facts.humans = phase_count(args, 4);
  facts.chips = phase_count(args, 5);
  facts.batteries = phase_count(args, 6);
  facts.atmospheres = phase_count(args, 7);
  return facts;
}

// What a world phase reads of its arguments.
struct WorldPhase {
  explicit WorldPhase(const std::vector<std::string>& args)
      : mode(mode_from(args.at(0))), save_path(args.at(1)), facts(world_phase_facts(args)) {}

  const Mode mode;
  const std::string save_path;
  const GeneratedWorld facts;
};

// Where a world benchmark's run starts: a fresh folder holding Bench.save, a
// save generated with options.world_mb() MB of world.xml.
struct GeneratedSave {
  explicit GeneratedSave(const Options& options)
      : path((folder.path() / "Bench.save").string()),
        facts(write_generated_save(path, options.world_mb(), xml_bytes)),
        xml_mib(xml_bytes / kMiB) {}

  const TempFolder folder;  // first: the save lies in it
  const std::string path;
  std::uint64_t xml_bytes = 0;
  const GeneratedWorld facts;  // its `xml` released
  const double xml_mib;
};

}  // namespace quillmoor::bench
