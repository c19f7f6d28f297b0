#include "commands/simulated_veins.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "map_fixture.hpp"
#include "state/app_state.hpp"
#include "stationeers/ores/ore_yield.hpp"
#include "stationeers/ores/vein_rules.hpp"
#include "stationeers/ores/vein_simulation.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "support/terrain_writer.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace st = stationeers::testing;
using nlohmann::json;
using testing::CallReply;
using testing::MapCommandTest;

constexpr const char* kNoWorld = "no world loaded — call cmd_load_world first";
constexpr const char* kNoTerrainMap =
    "terrain map not loaded — open the terrain map first so the master cluster is available";
constexpr const char* kNoInstall = "no Stationeers install discovered — simulation needs mineables.xml";

TEST(ElapsedMilliseconds, WholeMillisecondsNeverBelowZeroNorWrapping) {
  using namespace std::chrono;
  const steady_clock::time_point start{hours(1)};
  const struct {
    const char* name;
    steady_clock::duration after;
    std::uint32_t ms;
  } rows[] = {
      {"same reading", steady_clock::duration::zero(), 0},
      {"earlier reading", -milliseconds(5), 0},
      {"under a millisecond", microseconds(999), 0},
      {"fraction dropped", microseconds(1999), 1},
      {"seconds and milliseconds", seconds(3) + milliseconds(250), 3250},
      {"the largest 32-bit count", milliseconds(4294967295LL), 4294967295u},
      {"beyond 32 bits it stays at the largest", milliseconds(4294967296LL + 7), 4294967295u},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(elapsed_milliseconds(start, start + row.after), row.ms);
  }
}

// The installation's ore types and one rule for the chunks at the world's
// bottom (depth value 16 < 48; the next layer, 48, is not), refined by the
// world's file. The shapes of the game's files: stray text after an element,
// a space before ">" in an end tag.
constexpr std::string_view kMineablesXml = R"(<?xml version="1.0" encoding="utf-8"?>
<GameData>
  <OreVeins>
    <OreVein Id="IronSurface" Type="Iron" Weight="3" MaxSize="254" MinDropQuantity="1" MaxDropQuantity="3" />-
    <OreVein Id="GoldDeep" Type="Gold" Weight="1" MaxSize="40" MinDropQuantity="2" MaxDropQuantity="2" />
  </OreVeins >
  <Minables Id="Bottom" OreDensity="0.5">
    <Depth Depth="48" Operator="Less" />
    <OreVein Id="IronSurface" /><OreVein Id="GoldDeep" />
  </Minables>
</GameData>
)";
constexpr std::string_view kWorldDefinition = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldSettingData>
  <Minables Id="Bottom" OreDensity="1"></Minables >
</WorldSettingData>
)";

// world.xml with the seed element given (none: a save without seed).
std::string world_xml(std::string_view seed_element) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<WorldData>\n  <DateTime>133794627166458378</DateTime>\n"
         "  <DaysPast>4</DaysPast>\n  " +
         std::string(seed_element) + "\n  <AllThings></AllThings>\n</WorldData>\n";
}

// terrain.dat with an octree of air and `points` as veins of one block each.
std::string terrain_with_veins(const std::vector<std::array<std::int16_t, 3>>& points) {
  std::vector<st::VeinSpec> veins;
  for (const auto& point : points) {
    veins.push_back({point, point, stationeers::mineable_id("IronSurface"), {{127, 127, 127, 0, 1}}});
  }
  return st::terrain_dat(1, st::leaf_node(0, 0), veins);
}

std::array<std::int16_t, 3> point_of(const stationeers::PlacedVein& vein) {
  return {static_cast<std::int16_t>(vein.x), static_cast<std::int16_t>(vein.y), static_cast<std::int16_t>(vein.z)};
}

// Which caches the loaded world holds.
struct Caches {
  bool summary, vein_rules, save_terrain, simulated_veins, master_clusters;
  bool operator==(const Caches&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Caches& c) {
  return out << "summary " << c.summary << ", vein_rules " << c.vein_rules << ", save_terrain " << c.save_terrain
             << ", simulated_veins " << c.simulated_veins << ", master_clusters " << c.master_clusters;
}

// The installation above over a base terrain whose only file, cluster 0
// (world x and z from -2048), holds two solid blocks of 512 m at the bottom:
// the western one of the surface type, the eastern one of rock.
class SimulatedVeins : public MapCommandTest {
 protected:
  SimulatedVeins() {
    terrain_folder();
    write_cluster(0, {{0, 0, 0, 512, 255, 1}, {512, 0, 0, 512, 255, 2}});
    write_mineables(kMineablesXml);
    st::write_world_definition(assets_, "Mars", kWorldDefinition);
  }

  // What the simulation places on this installation with `seed`, computed
  // here from the core directly.
  std::vector<stationeers::PlacedVein> simulate(std::int32_t seed) const {
    auto rules = stationeers::load_vein_rules(assets_, "Mars");
    EXPECT_TRUE(rules.has_value());
    const auto store = stationeers::open_master_cluster_store(assets_ / "Worlds/Mars/Terrain", 4096);
    return stationeers::simulate_world_veins({*rules, &store, seed, 4096, false}).veins;
  }

  fs::path full_save(std::string_view name, const std::string& terrain,
                     std::string_view seed = "<WorldSeed>777</WorldSeed>") {
    return save(name, {{"world.xml", world_xml(seed)}, {"terrain.dat", terrain}});
  }

  // The failure text of the command, or the answer.
  CallReply simulated() { return call("cmd_get_simulated_veins"); }
  void snapshot() {
    const CallReply reply = call("cmd_get_terrain_snapshot");
    ASSERT_TRUE(reply.ok) << reply.body;
  }

  Caches caches() {
    auto world = state_.lock();
    const LoadedWorld& loaded = *world.world();
    return {loaded.summary != nullptr, loaded.vein_rules.has_value(), loaded.save_terrain.has_value(),
            loaded.simulated_veins.has_value(), loaded.master_clusters.has_value()};
  }
};

TEST_F(SimulatedVeins, UnrecordedVeinsWithTheirTotalsSeedAndCounters) {
  const std::vector<stationeers::PlacedVein> placed = simulate(777);
  ASSERT_GT(placed.size(), 100u);
  // Two recorded veins at the first simulated point, one at the sixth, one
  // where nothing is simulated.
  const std::vector<std::array<std::int16_t, 3>> recorded = {
      point_of(placed[0]), point_of(placed[0]), point_of(placed[5]), {1000, 500, 1000}};
  std::set<std::array<std::int16_t, 3>> dropped_points(recorded.begin(), recorded.end());
  std::vector<stationeers::PlacedVein> kept;
  for (const auto& vein : placed) {
    if (!dropped_points.contains(point_of(vein))) kept.push_back(vein);
  }
  ASSERT_EQ(kept.size(), placed.size() - 2);

  load(full_save("A", terrain_with_veins(recorded)));
  snapshot();
  const CallReply reply = simulated();
  ASSERT_TRUE(reply.ok) << reply.body;
  const json answer = reply.json();

  // Members in their order, the counters as plain numbers.
  EXPECT_EQ(reply.body.rfind("{\"veins\":[", 0), 0u);
  const std::size_t summary_at = reply.body.find(",\"vein_summary\":[");
  const std::size_t seed_at = reply.body.find(",\"world_seed\":777,\"stats\":{");
  const std::size_t elapsed_at = reply.body.find("},\"elapsed_ms\":");
  EXPECT_TRUE(summary_at < seed_at && seed_at < elapsed_at && elapsed_at != std::string::npos)
      << reply.body.substr(0, 200);
  EXPECT_EQ(reply.body.back(), '}');
  EXPECT_NE(reply.body.find("\"stats\":{\"clusters_scanned\":0,\"clusters_accepted\":0,\"candidates_generated\":0,"
                            "\"candidates_rejected_by_density\":0,\"candidates_rejected_by_dedup\":2,"
                            "\"veins_accepted\":" +
                            std::to_string(placed.size()) + "}"),
            std::string::npos);
  EXPECT_TRUE(answer["elapsed_ms"].is_number_unsigned());

  // The rows in the simulation's order, less the recorded points.
  const json& veins = answer["veins"];
  ASSERT_EQ(veins.size(), kept.size());
  std::map<std::string, std::tuple<std::uint32_t, std::uint32_t, double>> totals;
  bool surface = false, rock = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const json& row = veins[i];
    SCOPED_TRACE(row.dump());
    ASSERT_EQ(std::make_tuple(row["world_x"].get<int>(), row["world_y"].get<int>(), row["world_z"].get<int>()),
              std::make_tuple(kept[i].x, kept[i].y, kept[i].z));
    const std::string ore_name = row["ore_name"];
    const bool iron = ore_name == "Iron";
    ASSERT_TRUE(iron || ore_name == "Gold");
    EXPECT_EQ(row["is_touched"], false);
    EXPECT_EQ(row["is_surface"], kept[i].is_surface);
    // Only the western block has the surface bit.
    EXPECT_EQ(kept[i].is_surface, kept[i].x < -1536);
    surface = surface || kept[i].is_surface;
    rock = rock || !kept[i].is_surface;
    EXPECT_EQ(row["total_blocks"], iron ? 254 : 40);
    EXPECT_EQ(row["remaining_blocks"], iron ? 254 : 40);
    EXPECT_EQ(row["min_drop"], iron ? 1 : 2);
    EXPECT_EQ(row["max_drop"], iron ? 3 : 2);
    auto& [count, blocks, ore] = totals[ore_name];
    count += 1;
    blocks += iron ? 254 : 40;
    ore += iron ? 381.0 : 80.0;  // 254 x 1.5 and 40 x 2.0
  }
  EXPECT_TRUE(surface && rock);

  const json& summary = answer["vein_summary"];
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_GT(summary[0]["estimated_ore"].get<double>(), summary[1]["estimated_ore"].get<double>());
  for (const json& row : summary) {
    SCOPED_TRACE(row.dump());
    const auto& [count, blocks, ore] = totals.at(row["ore_name"].get<std::string>());
    EXPECT_EQ(row["vein_count"], count);
    EXPECT_EQ(row["remaining_blocks"], blocks);
    EXPECT_EQ(row["estimated_ore"].get<double>(), ore);
  }
}

// The cell of a point in the 64 m grid over a 4096 m world, worked out here in
// whole numbers: 64 columns from -2048, points beyond in the edge cells.
std::size_t cell_of_4096(std::int64_t x, std::int64_t z) {
  auto axis = [](std::int64_t v) { return static_cast<std::size_t>(std::clamp<std::int64_t>((v + 2048) >> 6, 0, 63)); };
  return axis(z) * 64 + axis(x);
}

// The columns of an answer as the page reads them.
struct Columns {
  std::string_view bytes;
  std::size_t n = 0;
  std::size_t width = 0;       // of a coordinate
  std::size_t kind_width = 0;  // of a kind and layer
  json members;                // less the kinds
  json kinds;
  std::vector<std::uint32_t> start;  // of the 64 x 64 cells
  std::size_t at = 0;                // where the row columns start

  explicit Columns(std::string_view answer) : bytes(answer) {
    EXPECT_EQ(bytes.substr(0, 4), "QMVC");
    EXPECT_EQ(u32(4), 3u);
    n = u32(8);
    EXPECT_EQ(u32(12), 4096u);
    width = u32(16);
    EXPECT_TRUE(width == 2 || width == 4) << width;
    const std::size_t m = u32(20);
    EXPECT_EQ(m % 4, 0u);
    EXPECT_EQ(u32(24), 64u);
    EXPECT_EQ(u32(28), 64u);
    kind_width = u32(32);
    for (std::size_t c = 0; c <= 64 * 64; ++c) start.push_back(u32(36 + m + 4 * c));
    at = 36 + m + 4 * start.size();
    EXPECT_EQ(bytes.size(), at + (3 * width + kind_width) * n);
    members = json::parse(bytes.substr(36, m));
    kinds = members["kinds"];
    members.erase("kinds");
    EXPECT_EQ(kind_width, kinds.size() <= 128 ? 1u : kinds.size() <= 32768 ? 2u : 4u);
  }
  std::uint32_t u32(std::size_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  // Coordinate c of row i (0 world_x, 1 world_y, 2 world_z).
  std::int64_t value(std::size_t column, std::size_t i) const {
    const char* p = bytes.data() + at + column * width * n + width * i;
    if (width == 2) {
      std::int16_t raw = 0;
      std::memcpy(&raw, p, 2);
      return raw;
    }
    std::int32_t raw = 0;
    std::memcpy(&raw, p, 4);
    return raw;
  }
  // Row i's kind * 2 + is_surface.
  std::uint32_t kind_layer(std::size_t i) const {
    std::uint32_t raw = 0;
    std::memcpy(&raw, bytes.data() + at + 3 * width * n + kind_width * i, kind_width);
    return raw;
  }
  const json& kind(std::size_t i) const { return kinds.at(kind_layer(i) / 2); }
  bool is_surface(std::size_t i) const { return kind_layer(i) % 2 == 1; }

  // Checks that every row lies in the cell its place says and that the
  // starts end at the last row.
  void expect_rows_in_their_cells() const {
    ASSERT_EQ(start.front(), 0u);
    ASSERT_EQ(start.back(), n);
    for (std::size_t c = 0; c + 1 < start.size(); ++c) {
      ASSERT_LE(start[c], start[c + 1]) << "cell " << c;
      for (std::size_t i = start[c]; i < start[c + 1]; ++i) ASSERT_EQ(cell_of_4096(value(0, i), value(2, i)), c) << "row " << i;
    }
  }
};

// The columns turned back into the JSON answer's form, the rows as they come.
json rows_of_columns(const Columns& columns) {
  json answer = columns.members;
  json veins = json::array();
  for (std::size_t i = 0; i < columns.n; ++i) {
    const json& kind = columns.kind(i);
    veins.push_back({{"world_x", columns.value(0, i)},
                     {"world_y", columns.value(1, i)},
                     {"world_z", columns.value(2, i)},
                     {"ore_name", kind["ore_name"]},
                     {"is_surface", columns.is_surface(i)},
                     {"is_touched", false},
                     {"total_blocks", kind["max_size"]},
                     {"remaining_blocks", kind["max_size"]},
                     {"min_drop", kind["min_drop"]},
                     {"max_drop", kind["max_drop"]}});
  }
  answer["veins"] = std::move(veins);
  return answer;
}

TEST_F(SimulatedVeins, ColumnsHoldTheRowsOfTheJsonAnswerCellByCell) {
  const std::vector<stationeers::PlacedVein> placed = simulate(777);
  load(full_save("A", terrain_with_veins({point_of(placed[3])})));
  snapshot();
  const CallReply reply = simulated();
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto bytes = invoke_handler(state_, "cmd_get_simulated_veins", CommandPayload{"{}", false, true}, env_.getter());
  ASSERT_TRUE(bytes && bytes->ok) << (bytes ? bytes->body : "no reply");
  const Columns columns(bytes->body);
  columns.expect_rows_in_their_cells();
  // The page keeps the parts as they come: each column is one.
  const std::size_t column = columns.width * columns.n;
  EXPECT_EQ(bytes->parts,
            (std::vector<std::size_t>{columns.at, columns.at + column, columns.at + 2 * column, columns.at + 3 * column}));

  // The JSON rows, stably ordered by their cells, are the columns' rows.
  json expected = reply.json();
  std::vector<json> rows(expected["veins"].begin(), expected["veins"].end());
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return cell_of_4096(a["world_x"], a["world_z"]) < cell_of_4096(b["world_x"], b["world_z"]);
  });
  expected["veins"] = rows;
  json got = rows_of_columns(columns);
  ASSERT_EQ(got["veins"].size(), placed.size() - 1);
  // The veins span more than one cell, so the order is a real one.
  std::size_t filled = 0;
  for (std::size_t c = 0; c + 1 < columns.start.size(); ++c) filled += columns.start[c + 1] > columns.start[c] ? 1 : 0;
  EXPECT_GT(filled, 1u);
  // Both calls reuse the kept veins; only the time they took may differ.
  got["elapsed_ms"] = expected["elapsed_ms"];
  EXPECT_EQ(got, expected);
}

TEST(SimulatedVeinColumnParts, EachColumnAPartAndALongOneInPiecesOfItsValues) {
  // A header and cell starts of `rows` rows of `width`-byte coordinates and `kinds`-byte kinds, the rows left zero.
  auto answer = [](std::uint32_t rows, std::uint32_t width, std::uint32_t kinds, std::uint32_t version = 3) {
    std::string bytes = "QMVC";
    for (const std::uint32_t field : {version, rows, 4096u, width, 8u, 64u, 2u, kinds}) {
      bytes.append(reinterpret_cast<const char*>(&field), sizeof field);
    }
    bytes += "{}      ";
    bytes.append(4 * (2 * 2 + 1) + std::size_t{rows} * (3 * width + kinds), '\0');
    return bytes;
  };
  const std::size_t at = 36 + 8 + 4 * 5;
  const std::size_t big = (kColumnsPartBytes + 6) / 4;  // 4-byte values just over a part's length
  const std::size_t piece = kColumnsPartBytes / 4 * 4;
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> parts;
  };
  const Row rows[] = {
      {"NarrowColumns", answer(10, 2, 1), {at, at + 20, at + 40, at + 60}},
      {"WideKinds", answer(10, 2, 2), {at, at + 20, at + 40, at + 60}},
      {"ColumnsLongerThanAPart",
       answer(big, 4, 4),
       {at, at + piece, at + 4 * big, at + 4 * big + piece, at + 8 * big, at + 8 * big + piece, at + 12 * big,
        at + 12 * big + piece}},
      {"NoRows", answer(0, 2, 1), {}},
      {"NoColumnsAnswer", "{\"veins\":[]}", {}},
      {"AnotherVersion", answer(10, 2, 1, 2), {}},
      {"NoKindWidth", answer(10, 2, 0), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(simulated_vein_column_parts(row.bytes), row.parts);
  }
}

TEST_F(SimulatedVeins, ColumnsFailAsTheJsonAnswerDoes) {
  load(full_save("A", terrain_with_veins({})));
  const auto columns = invoke_handler(state_, "cmd_get_simulated_veins", CommandPayload{"{}", false, true}, env_.getter());
  ASSERT_TRUE(columns.has_value());
  EXPECT_FALSE(columns->ok);
  EXPECT_EQ(columns->body, kNoTerrainMap);
}

TEST_F(SimulatedVeins, SaveWithoutSeedIsSimulatedWithSeedZero) {
  load(full_save("A", terrain_with_veins({}), ""));
  snapshot();
  const CallReply reply = simulated();
  ASSERT_TRUE(reply.ok) << reply.body;
  const json answer = reply.json();
  EXPECT_EQ(answer["world_seed"], 0);
  const std::vector<stationeers::PlacedVein> placed = simulate(0);
  ASSERT_EQ(answer["veins"].size(), placed.size());
  EXPECT_EQ(answer["veins"][0]["world_x"], placed[0].x);
  EXPECT_EQ(answer["stats"]["candidates_rejected_by_dedup"], 0);
}

// Every failure in the order of the checks; each case arranges the first
// fault it names and, where it can, a later one that must not be reported.
class SimulatedVeinsChecks;

struct CheckCase {
  const char* name;
  std::function<void(SimulatedVeinsChecks&)> arrange;
  std::function<std::string(SimulatedVeinsChecks&)> expected;
};

class SimulatedVeinsChecks : public SimulatedVeins, public ::testing::WithParamInterface<CheckCase> {
 public:
  using SimulatedVeins::assets_;
  using SimulatedVeins::full_save;
  using SimulatedVeins::load;
  using SimulatedVeins::save;
  using SimulatedVeins::snapshot;
  using SimulatedVeins::state_;
  using SimulatedVeins::write_mineables;
  fs::path save_path;
};

constexpr std::string_view kMalformedMineables = "<GameData><OreVein Id=\"A\" Type=\"Iron\" Type=\"Gold\"/></GameData>";

std::string vein_rules_text(const fs::path& assets) {
  auto rules = stationeers::load_vein_rules(assets, "Mars");
  return rules ? std::string("(loads)") : stationeers::to_string(rules.error());
}

const CheckCase kCheckCases[] = {
    {"NoWorldEvenWithoutAnInstallation", [](SimulatedVeinsChecks&) {},
     [](SimulatedVeinsChecks&) { return std::string(kNoWorld); }},
    {"NoTerrainSnapshotYet", [](SimulatedVeinsChecks& t) { t.load(t.full_save("A", terrain_with_veins({}))); },
     [](SimulatedVeinsChecks&) { return std::string(kNoTerrainMap); }},
    {"NoTerrainSnapshotComesBeforeMissingFiles",
     [](SimulatedVeinsChecks& t) {
       fs::remove(t.assets_ / "Data" / "mineables.xml");
       t.load(t.save("A", {}));
     },
     [](SimulatedVeinsChecks&) { return std::string(kNoTerrainMap); }},
    {"NoInstallation",
     // No command leaves the base terrain without an installation (the snapshot
     // needs one); the check still guards a state that has it.
     [](SimulatedVeinsChecks& t) {
       t.load(t.full_save("A", terrain_with_veins({})));
       t.snapshot();
       auto world = t.state_.lock();
       world.world()->streaming_assets.reset();
     },
     [](SimulatedVeinsChecks&) { return std::string(kNoInstall); }},
    {"WorldXmlMissingComesBeforeTheRules",
     [](SimulatedVeinsChecks& t) {
       t.save_path = t.save("A", {{"terrain.dat", terrain_with_veins({})}});
       t.load(t.save_path);
       t.snapshot();
       t.write_mineables(kMalformedMineables);
     },
     [](SimulatedVeinsChecks& t) {
       return "reading world.xml: save archive " + t.save_path.string() + " does not contain world.xml";
     }},
    {"MalformedMineablesComesBeforeTheTerrain",
     [](SimulatedVeinsChecks& t) {
       t.load(t.save("A", {{"world.xml", world_xml("")}}));
       t.snapshot();
       t.write_mineables(kMalformedMineables);
     },
     [](SimulatedVeinsChecks& t) { return "loading mineables.xml + Mars.xml: " + vein_rules_text(t.assets_); }},
    {"MissingMineables",
     [](SimulatedVeinsChecks& t) {
       t.load(t.full_save("A", terrain_with_veins({})));
       t.snapshot();
       fs::remove(t.assets_ / "Data" / "mineables.xml");
     },
     [](SimulatedVeinsChecks& t) {
       const std::string text = vein_rules_text(t.assets_);
       EXPECT_EQ(text.rfind("could not read " + (t.assets_ / "Data" / "mineables.xml").string() + ": ", 0), 0u);
       return "loading mineables.xml + Mars.xml: " + text;
     }},
    {"TerrainMalformed",
     [](SimulatedVeinsChecks& t) {
       t.load(t.save("A", {{"world.xml", world_xml("")}, {"terrain.dat", terrain_with_veins({}) + "x"}}));
       t.snapshot();
     },
     [](SimulatedVeinsChecks&) {
       auto parsed = stationeers::parse_terrain_archive(terrain_with_veins({}) + "x");
       return "reading terrain.dat: " + stationeers::to_string(parsed.error());
     }},
};

TEST_P(SimulatedVeinsChecks, FailsWithTheFirstCheckThatFails) {
  GetParam().arrange(*this);
  const CallReply reply = simulated();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, GetParam().expected(*this));
}

INSTANTIATE_TEST_SUITE_P(Checks, SimulatedVeinsChecks, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedVeins, CachesFilledBeforeAFailureStayFilled) {
  const std::size_t expected_veins = simulate(777).size();
  load(full_save("A", terrain_with_veins({}) + "x"));
  snapshot();
  const CallReply broken = simulated();
  ASSERT_FALSE(broken.ok);
  EXPECT_EQ(broken.body.rfind("reading terrain.dat: ", 0), 0u);
  EXPECT_EQ(caches(), (Caches{true, true, false, false, true}));

  // The save gets its terrain; the rules read before are used, not the
  // installation's files, which break meanwhile.
  full_save("A", terrain_with_veins({}));
  write_mineables(kMalformedMineables);
  const CallReply reply = simulated();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.json()["veins"].size(), expected_veins);
  EXPECT_EQ(caches(), (Caches{true, true, true, true, true}));
}

// The answer without the time it took.
json without_time(const CallReply& reply) {
  EXPECT_TRUE(reply.ok) << reply.body;
  if (!reply.ok) return {};
  json answer = reply.json();
  answer.erase("elapsed_ms");
  return answer;
}

// A save without terrain.dat has recorded no vein: every simulated vein
// stays, as for a terrain.dat that records none, also once it is cached.
TEST_F(SimulatedVeins, SaveWithoutTerrainDatKeepsEveryVein) {
  const std::size_t placed = simulate(777).size();
  load(full_save("A", terrain_with_veins({})));
  snapshot();
  const json with_empty_terrain = without_time(simulated());

  load(save("B", {{"world.xml", world_xml("<WorldSeed>777</WorldSeed>")}}));
  snapshot();
  const json answer = without_time(simulated());
  EXPECT_EQ(answer["veins"].size(), placed);
  EXPECT_EQ(answer["stats"]["candidates_rejected_by_dedup"], 0);
  EXPECT_EQ(answer["stats"]["veins_accepted"], placed);
  EXPECT_EQ(answer, with_empty_terrain);
  EXPECT_EQ(without_time(simulated()), with_empty_terrain);
}

TEST_F(SimulatedVeins, KeptUntilASaveWhichKeepsTheRulesAndTheBaseTerrain) {
  const std::vector<stationeers::PlacedVein> placed = simulate(777);
  const fs::path path = full_save("A", terrain_with_veins({point_of(placed[0])}));
  load(path);
  snapshot();
  const json first = without_time(simulated());
  // Repeated calls reuse the cached veins and answer the same.
  EXPECT_EQ(without_time(simulated()), first);

  // From here the installation's rules cannot be read again: every answer
  // below comes from the rules read by the first call.
  write_mineables(kMalformedMineables);

  // A save empties the caches of the save file's contents, and only those.
  const json edit = {{"kind", "SetWorldTime"}, {"date_time_ticks", nullptr}, {"days_past", 9}};
  const CallReply applied = call("cmd_apply_edits", {{"edits", json::array({edit})}});
  ASSERT_TRUE(applied.ok) << applied.body;
  EXPECT_EQ(caches(), (Caches{false, true, false, false, true}));
  EXPECT_EQ(without_time(simulated()), first);
  EXPECT_EQ(caches(), (Caches{true, true, true, true, true}));

  // Loading the same save again, as the page does after saving, keeps what
  // came from the installation.
  load(path);
  EXPECT_EQ(caches(), (Caches{true, true, false, false, true}));
  EXPECT_EQ(without_time(simulated()), first);

  // Another save drops everything: the terrain map has to be opened again.
  const fs::path other = full_save("B", terrain_with_veins({}));
  load(other);
  EXPECT_EQ(caches(), (Caches{true, false, false, false, false}));
  EXPECT_EQ(simulated().body, kNoTerrainMap);
}

// The installation and save that qm-sample writes, through qm-invoke, as the
// page sees them: veins where the recorded ones are not, totals that add up.
TEST(SimulatedVeinsSample, SampleWorldThroughQmInvoke) {
  st::TempDir dir;
  const fs::path profile = testing::write_sample_profile(dir);
  ASSERT_FALSE(profile.empty());
  const fs::path save_path = testing::sample_mars_save(profile);
  const json calls = json::array({
      json{{"cmd", "cmd_load_world"}, {"args", {{"savePath", save_path.string()}}}},
      json{{"cmd", "cmd_get_simulated_veins"}},
      json{{"cmd", "cmd_get_terrain_snapshot"}},
      json{{"cmd", "cmd_get_simulated_veins"}},
      json{{"cmd", "cmd_get_world_overlay"}},
  });
  const auto run = testing::run_qm_invoke(dir, "USERPROFILE='" + profile.string() + "'", calls);
  const std::vector<json> replies = testing::reply_lines(run.out);
  ASSERT_EQ(replies.size(), calls.size()) << run.out << run.err;
  EXPECT_EQ(replies[1], json({{"err", kNoTerrainMap}}));
  ASSERT_TRUE(replies[3].contains("ok")) << replies[3].dump().substr(0, 300);
  ASSERT_TRUE(replies[4].contains("ok")) << replies[4].dump().substr(0, 300);
  const json& answer = replies[3]["ok"];
  const json& overlay = replies[4]["ok"];

  EXPECT_EQ(answer["world_seed"], 1234567);
  const json& veins = answer["veins"];
  ASSERT_GT(veins.size(), 0u);
  using Point = std::tuple<int, int, int>;
  auto point = [](const json& row) {
    return Point{row["world_x"].get<int>(), row["world_y"].get<int>(), row["world_z"].get<int>()};
  };
  std::set<Point> recorded;
  for (const json& row : overlay["veins"]) recorded.insert(point(row));
  ASSERT_FALSE(recorded.empty());

  std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, double>> totals;
  bool surface = false;
  for (const json& row : veins) {
    EXPECT_FALSE(recorded.contains(point(row))) << row.dump();
    EXPECT_EQ(row["is_touched"], false);
    EXPECT_EQ(row["total_blocks"], row["remaining_blocks"]);
    surface = surface || row["is_surface"] == true;
    auto& [count, blocks, ore] = totals[row["ore_name"].get<std::string>()];
    count += 1;
    blocks += row["remaining_blocks"].get<std::uint64_t>();
    ore += row["remaining_blocks"].get<double>() *
           stationeers::mean_drop_per_block<double>(row["min_drop"].get<std::uint32_t>(), row["max_drop"].get<std::uint32_t>());
  }
  EXPECT_TRUE(surface);

  const json& stats = answer["stats"];
  EXPECT_EQ(stats["veins_accepted"].get<std::size_t>() - stats["candidates_rejected_by_dedup"].get<std::size_t>(),
            veins.size());
  for (const char* zero :
       {"clusters_scanned", "clusters_accepted", "candidates_generated", "candidates_rejected_by_density"}) {
    EXPECT_EQ(stats[zero], 0) << zero;
  }
  ASSERT_EQ(answer["vein_summary"].size(), totals.size());
  double previous = std::numeric_limits<double>::infinity();
  for (const json& row : answer["vein_summary"]) {
    SCOPED_TRACE(row.dump());
    const auto& [count, blocks, ore] = totals.at(row["ore_name"].get<std::string>());
    EXPECT_EQ(row["vein_count"], count);
    EXPECT_EQ(row["remaining_blocks"], blocks);
    EXPECT_DOUBLE_EQ(row["estimated_ore"].get<double>(), ore);
    EXPECT_LE(row["estimated_ore"].get<double>(), previous);
    previous = row["estimated_ore"].get<double>();
  }
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// At the game's own densities (2.35M veins): every row of the JSON answer, in
// order, is the row the columns give at its place in its cell, written out
// here by hand rather than by the answer's writer; the members after the rows
// are the same too.
TEST(SimulatedVeinsSample, GameDensityColumnsGiveTheJsonRowsRowForRow) {
#if defined(__SANITIZE_ADDRESS__)
  // Millions of rows take the sanitized build far past a test's time; the
  // plain build checks them, and the small fixtures above run sanitized.
  GTEST_SKIP() << "too large for the sanitized build";
#endif
  st::TempDir dir;
  const fs::path profile = testing::write_sample_profile(dir, "game");
  ASSERT_FALSE(profile.empty());
  const std::string user_profile = profile.string();
  const stationeers::EnvironmentGetter env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "USERPROFILE") return user_profile;
    return std::nullopt;
  };
  AppState state;
  auto call = [&](std::string_view command, std::string body, bool columns) {
    auto reply = invoke_handler(state, command, CommandPayload{std::move(body), false, columns}, env);
    EXPECT_TRUE(reply && reply->ok) << (reply ? reply->body.substr(0, 300) : "no reply");
    return reply ? std::move(reply->body) : std::string();
  };
  call("cmd_load_world", json{{"savePath", testing::sample_mars_save(profile).string()}}.dump(), false);
  call("cmd_get_terrain_snapshot", "{}", false);
  const std::string text = call("cmd_get_simulated_veins", "{}", false);
  const std::string bytes = call("cmd_get_simulated_veins", "{}", true);
  ASSERT_GE(bytes.size(), 20u);

  const Columns columns(bytes);
  const std::size_t n = columns.n;
  ASSERT_GT(n, 2'000'000u);
  // The game's worlds fit the narrow columns, and their few dozen kinds one byte with the layer.
  EXPECT_EQ(columns.width, 2u);
  EXPECT_EQ(columns.kind_width, 1u);
  columns.expect_rows_in_their_cells();
  json members = columns.members;

  ASSERT_EQ(text.rfind("{\"veins\":[", 0), 0u);
  std::size_t at = std::strlen("{\"veins\":[");
  // The next row of each cell the JSON rows come to.
  std::vector<std::uint32_t> next(columns.start.begin(), columns.start.end() - 1);
  // Each kind's texts read once: 2.35M lookups in the JSON kinds would take
  // minutes in a sanitized build.
  struct KindText {
    std::string ore_name;
    unsigned max_size, min_drop, max_drop;
  };
  std::vector<KindText> kinds;
  for (const json& kind : columns.kinds) {
    kinds.push_back({kind["ore_name"].get<std::string>(), kind["max_size"].get<unsigned>(),
                     kind["min_drop"].get<unsigned>(), kind["max_drop"].get<unsigned>()});
  }
  char row[512];
  for (std::size_t j = 0; j < n; ++j) {
    // The JSON row's own place, read from its text: {"world_x":X,"world_y":Y,"world_z":Z,...
    char* end = nullptr;
    const long x = std::strtol(text.c_str() + at + (j == 0 ? 0 : 1) + std::strlen("{\"world_x\":"), &end, 10);
    const long z = std::strtol(std::strchr(std::strstr(end, "\"world_z\":"), ':') + 1, nullptr, 10);
    const std::size_t i = next[cell_of_4096(x, z)]++;
    const KindText& kind = kinds.at(columns.kind_layer(i) / 2);
    const unsigned max_size = kind.max_size;
    const int length = std::snprintf(
        row, sizeof row,
        "%s{\"world_x\":%lld,\"world_y\":%lld,\"world_z\":%lld,\"ore_name\":\"%s\",\"is_surface\":%s,\"is_touched\":false,"
        "\"total_blocks\":%u,\"remaining_blocks\":%u,\"min_drop\":%u,\"max_drop\":%u}",
        j == 0 ? "" : ",", static_cast<long long>(columns.value(0, i)), static_cast<long long>(columns.value(1, i)),
        static_cast<long long>(columns.value(2, i)), kind.ore_name.c_str(), columns.is_surface(i) ? "true" : "false",
        max_size, max_size, kind.min_drop, kind.max_drop);
    ASSERT_EQ(std::string_view(text).substr(at, static_cast<std::size_t>(length)), std::string_view(row, length))
        << "row " << j;
    at += static_cast<std::size_t>(length);
  }
  ASSERT_EQ(text.substr(at, 2), "],");
  json rest = json::parse("{" + text.substr(at + 2));
  members["elapsed_ms"] = rest["elapsed_ms"];
  EXPECT_EQ(rest, members);
  EXPECT_EQ(members["stats"]["veins_accepted"].get<std::size_t>(), n + members["stats"]["candidates_rejected_by_dedup"].get<std::size_t>());
}

}  // namespace
}  // namespace quillmoor
