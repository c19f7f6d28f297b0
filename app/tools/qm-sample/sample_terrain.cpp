#include "sample_terrain.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "stationeers/ores/mineables.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/fixtures/base_terrain.hpp"
#include "stationeers/fixtures/cluster_writer.hpp"
#include "stationeers/fixtures/png_writer.hpp"

namespace qm_sample {

namespace fs = std::filesystem;
namespace st = stationeers::testing;

namespace {

bool write_bytes(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!ec && out) return true;
  std::fprintf(stderr, "qm-sample: cannot write %s\n", path.c_str());
  return false;
}

// Leaves of 4 m: hills and caves show on the 8 m grid, and all sixteen
// clusters are written in a fraction of a second.
st::BaseTerrainShape sample_shape() {
  st::BaseTerrainShape shape;
  shape.min_edge = 4;
  return shape;
}

// The world definition in the game's lenient shape: stray text between
// elements, spaces before ">" in end tags, a block commented out, an
// attribute the game does not know.
constexpr std::string_view kMarsHead = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldSettingData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <World Id="Mars">
    <TerrainSettings WorldSize="4096" Seed="1234567" />-
    <DeepMinablesRegionData>
      <RegionSet Id="MarsDeepMining" />
    </DeepMinablesRegionData >
)";

// The sparse rules of the world: a few tens of thousands of veins, for tests
// that read every one of them.
constexpr std::string_view kMarsSparseRules = R"(    <Minables Id="MarsSurfaceIron" OreDensity="0.15">
      <Surface Value="True" />
      <OreVein Id="IronSurface" />
      <OreVein Id="IronSurfaceSmall" />
    </Minables >
    <Minables Id="MarsDeepGold" OreDensity="0.02">
      <Depth Depth="200" Operator="Less" />
      <Region Id="RegionCrater" />
      <OreVein Id="DefaultGoldVein" />
      <OreVein Id="DefaultUraniumVein" />
    </Minables>
    <!--
    <Minables Id="MarsIce" OreDensity="2">
      <OreVein Id="DefaultIceVein" />
    </Minables>
    -->
)";

// The game's own rules of the world: its mineables.xml's two rules at their
// densities, which place some 2.35 million veins on 4096 m of ground.
constexpr std::string_view kMarsGameRules = R"(    <Minables Id="DefaultMinablesSurface" OreDensity="0.6"></Minables>
    <Minables Id="DefaultMinables" OreDensity="1"></Minables>
)";

// The same two rules a third denser: some 3.16 million veins, as many as
// the rules of the densest world (the Moon's) place on that ground.
constexpr std::string_view kMarsDensestRules = R"(    <Minables Id="DefaultMinablesSurface" OreDensity="0.807"></Minables>
    <Minables Id="DefaultMinables" OreDensity="1.345"></Minables>
)";

constexpr std::string_view kMarsTail = R"(  </World>
  <RegionSet Id="MarsDeepMining">
    <Texture Path="Worlds/Mars/DeepMiningRegions.png" />
    <Region Id="RegionNorthWest" R="180" G="70" B="50" />
    <Region Id="RegionNorthEast" R="70" G="140" B="200" />
    <Region Id="RegionSouthWest" R="210" G="190" B="80" />
    <Region Id="RegionSouthEast" R="120" G="200" B="110" Colour="green" />
    <Region Id="RegionCrater" R="90" G="60" B="140" />
  </RegionSet >
</WorldSettingData>
)";

constexpr std::string_view kMineablesXml = R"(<?xml version="1.0" encoding="utf-8"?>
<MineablesData>
  <OreVeins>
    <OreVein Id="IronSurface" Type="Iron" Weight="10" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="IronSurfaceSmall" Type="Iron" Weight="6" MaxSize="12" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="CopperSurface" Type="Copper" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="GoldSurfaceRich" Type="Gold" Weight="2" MaxSize="16" MinDropQuantity="2" MaxDropQuantity="4" />-
    <OreVein Id="DefaultIronVein" Type="Iron" Weight="10" MaxSize="60" MinDropQuantity="2" MaxDropQuantity="5" />
    <OreVein Id="DefaultGoldVein" Type="Gold" Weight="3" MaxSize="40" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DefaultUraniumVein" Type="Uranium" Weight="1" MaxSize="20" MinDropQuantity="1" MaxDropQuantity="1" />
    <OreVein Id="SampleTinVein" Type="Tin" Weight="4" MaxSize="40" MinDropQuantity="2" MaxDropQuantity="4" Rarity="low" />
    <OreVein Id="SurfaceIron" Type="Iron" Weight="10" MaxSize="20" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="SurfaceCopper" Type="Copper" Weight="8" MaxSize="20" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="SurfaceIce" Type="Ice" Weight="8" MaxSize="16" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="SurfaceSilicon" Type="Silicon" Weight="5" MaxSize="16" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="SurfaceCoal" Type="Coal" Weight="5" MaxSize="20" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="SurfaceOxite" Type="Oxite" Weight="4" MaxSize="12" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="SurfaceVolatiles" Type="Volatiles" Weight="3" MaxSize="12" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="SurfaceNitrice" Type="Nitrice" Weight="3" MaxSize="12" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="DeepIron" Type="Iron" Weight="10" MaxSize="40" MinDropQuantity="2" MaxDropQuantity="5" />
    <OreVein Id="DeepCopper" Type="Copper" Weight="9" MaxSize="40" MinDropQuantity="2" MaxDropQuantity="5" />
    <OreVein Id="DeepGold" Type="Gold" Weight="3" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepSilver" Type="Silver" Weight="3" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepLead" Type="Lead" Weight="5" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="4" />
    <OreVein Id="DeepNickel" Type="Nickel" Weight="5" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="4" />
    <OreVein Id="DeepCobalt" Type="Cobalt" Weight="2" MaxSize="24" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepSilicon" Type="Silicon" Weight="6" MaxSize="30" MinDropQuantity="2" MaxDropQuantity="4" />
    <OreVein Id="DeepUranium" Type="Uranium" Weight="1" MaxSize="16" MinDropQuantity="1" MaxDropQuantity="2" />
    <OreVein Id="DeepCoal" Type="Coal" Weight="6" MaxSize="40" MinDropQuantity="2" MaxDropQuantity="5" />
    <OreVein Id="DeepIce" Type="Ice" Weight="6" MaxSize="30" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepOxite" Type="Oxite" Weight="3" MaxSize="24" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepVolatiles" Type="Volatiles" Weight="3" MaxSize="24" MinDropQuantity="1" MaxDropQuantity="3" />
    <OreVein Id="DeepNitrice" Type="Nitrice" Weight="2" MaxSize="24" MinDropQuantity="1" MaxDropQuantity="3" />
  </OreVeins >
  <Minables Id="MarsSurfaceIron" OreDensity="1">
    <OreVein Id="IronSurface" />
  </Minables>
  <Minables Id="MarsDeepGold" OreDensity="1">
    <Depth Depth="40" Operator="Greater" />
    <OreVein Id="DefaultGoldVein" />
  </Minables >
  <Minables Id="DefaultDeep" OreDensity="0.3">
    <Depth Depth="300" Operator="Less" />
    <OreVein Id="DefaultIronVein" />
    <OreVein Id="SampleTinVein" />
  </Minables>
  <Minables Id="DefaultMinablesSurface" OreDensity="1">
    <Surface Value="true" />
    <OreVein Id="SurfaceIron" /><OreVein Id="SurfaceCopper" /><OreVein Id="SurfaceIce" /><OreVein Id="SurfaceSilicon" />
    <OreVein Id="SurfaceCoal" /><OreVein Id="SurfaceOxite" /><OreVein Id="SurfaceVolatiles" /><OreVein Id="SurfaceNitrice" />
  </Minables>
  <Minables Id="DefaultMinables" OreDensity="1">
    <Surface Value="false" />
    <OreVein Id="DeepIron" /><OreVein Id="DeepCopper" /><OreVein Id="DeepGold" /><OreVein Id="DeepSilver" />
    <OreVein Id="DeepLead" /><OreVein Id="DeepNickel" /><OreVein Id="DeepCobalt" /><OreVein Id="DeepSilicon" />
    <OreVein Id="DeepUranium" /><OreVein Id="DeepCoal" /><OreVein Id="DeepIce" /><OreVein Id="DeepOxite" />
    <OreVein Id="DeepVolatiles" /><OreVein Id="DeepNitrice" />
  </Minables>
</MineablesData>
)";

// The region texture: 256 pixels of 16 m a side over the 4096 m world, four
// quadrants and the crater's disc, a border of transparent pixels in no
// region. A palette image with a tRNS chunk, as such textures often are.
std::string region_texture() {
  st::PngSpec spec;
  spec.width = 256;
  spec.height = 256;
  spec.colour_type = 3;
  spec.bit_depth = 8;
  spec.palette = {{180, 70, 50}, {70, 140, 200}, {210, 190, 80}, {120, 200, 110}, {90, 60, 140}, {0, 0, 0}};
  spec.palette_alpha = {255, 255, 255, 255, 255, 0};
  spec.samples.resize(256 * 256);
  for (int row = 0; row < 256; ++row) {
    for (int column = 0; column < 256; ++column) {
      std::uint16_t index = static_cast<std::uint16_t>((row < 128 ? 0 : 2) + (column < 128 ? 0 : 1));
      // The crater at world (700, 1000), 190 m across its rim.
      const double dx = (column + 0.5) * 16 - 2048 - 700;
      const double dz = (row + 0.5) * 16 - 2048 - 1000;
      if (dx * dx + dz * dz < 190.0 * 190.0) index = 4;
      if (row < 2 || column < 2 || row > 253 || column > 253) index = 5;
      spec.samples[static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(column)] = index;
    }
  }
  return st::encode_png(spec);
}

// The clusters are independent: one thread each, as many at once as there are cores.
bool write_clusters(const fs::path& terrain) {
  const st::BaseTerrainShape shape = sample_shape();
  const std::vector<std::uint32_t> indices = st::ground_clusters(shape);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (std::size_t i = next++; i < indices.size(); i = next++) {
      const std::string file = st::gzip_bytes(st::generate_cluster_bytes(shape, indices[i]), 6);
      if (!write_bytes(terrain / ("Terrain" + std::to_string(indices[i]) + ".dat"), file)) ok = false;
    }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  return ok;
}

struct VeinPlan {
  const char* vein_name;  // null: an id no catalogue knows
  double dx, dz;          // metres from where the player stands
  int depth;              // below the ground
  int blocks;
  int mined;  // the first `mined` blocks are gone
};

// What a player of some weeks has met around the colony: veins just under the
// surface and deeper ones, some dug into, one dug out, all within 200 m of
// the player and none under the base, so a box around any of them can be
// restored. The gold and the uranium lie beyond 100 m: nearer, the rules
// place simulated veins of both, ores the player has not touched yet.
constexpr VeinPlan kMarsVeins[] = {
    {"IronSurface", 28, -22, 1, 24, 0},         // on the summit's south-east shoulder
    {"CopperSurface", -72, -12, 2, 30, 12},     // west of the base, partly mined
    {"GoldSurfaceRich", 58, 103, 1, 12, 12},    // north-east of the base, mined out
    {"SampleTinVein", -42, -57, 2, 18, 5},      // a vein type only mineables.xml knows
    {"DefaultIronVein", 33, 53, 30, 40, 0},     // deep under the summit, east of the base
    {"DefaultUraniumVein", -36, 99, 30, 20, 8},  // under the northern slope, dug into
    {nullptr, 68, 38, 2, 10, 0},
};

std::string mars_xml(VeinDensity density) {
  const std::string_view rules = density == VeinDensity::Game      ? kMarsGameRules
                                 : density == VeinDensity::Densest ? kMarsDensestRules
                                                                   : kMarsSparseRules;
  return std::string(kMarsHead) + std::string(rules) + std::string(kMarsTail);
}

}  // namespace

bool write_sample_installation(const fs::path& streaming_assets, VeinDensity density) {
  const fs::path mars = streaming_assets / "Worlds" / "Mars";
  return write_bytes(streaming_assets / "Data" / "mineables.xml", kMineablesXml) &&
         write_bytes(mars / "Mars.xml", mars_xml(density)) && write_bytes(mars / "DeepMiningRegions.png", region_texture()) &&
         write_clusters(mars / "Terrain");
}

double ground_height(std::string_view world, double x, double z) {
  const st::BaseTerrainShape shape = sample_shape();
  return world == "Mars" ? st::ground_height(shape, x, z) : shape.plain_height;
}

std::string sample_terrain_dat(std::string_view world) {
  stationeers::TerrainArchive archive;
  archive.max_depth = 12;
  archive.size = 4096;
  if (world != "Mars") return stationeers::write_terrain_archive(archive);
  for (const VeinPlan& plan : kMarsVeins) {
    stationeers::TerrainVein vein;
    const double at_x = kPlayerPlace.x + plan.dx;
    const double at_z = kPlayerPlace.z + plan.dz;
    const auto ground = static_cast<int>(std::floor(ground_height(world, at_x, at_z)));
    const auto x = static_cast<std::int16_t>(at_x);
    const auto z = static_cast<std::int16_t>(at_z);
    vein.position = {x, static_cast<std::int16_t>(ground - plan.depth), z};
    // The overlay's surface test looks at the base terrain here.
    vein.second_point = {x, static_cast<std::int16_t>(plan.depth <= 2 ? ground - 1 : ground - plan.depth), z};
    vein.mineable_id = plan.vein_name != nullptr ? stationeers::mineable_id(plan.vein_name) : 0xDEADBEEFu;
    // Four blocks across, three layers deep and as many rows as that takes,
    // listed from the top layer down: the blocks mined first are the ones
    // nearest the surface.
    const int rows = (plan.blocks + 11) / 12;
    for (int i = 0; i < plan.blocks; ++i) {
      stationeers::VeinBlock block;
      block.dx = static_cast<std::uint8_t>(126 + i % 4);
      block.dy = static_cast<std::uint8_t>(128 - i / (4 * rows));
      block.dz = static_cast<std::uint8_t>(126 + (i / 4) % rows);
      block.present = i >= plan.mined;
      vein.blocks.push_back(block);
    }
    archive.veins.push_back(std::move(vein));
  }
  return stationeers::write_terrain_archive(archive);
}

bool write_fuzz_seeds(const fs::path& dir) {
  const fs::path clusters = dir / "master_cluster_fuzz";
  const fs::path pngs = dir / "region_png_fuzz";
  const fs::path worlds = dir / "world_definition_fuzz";

  st::BaseTerrainShape coarse;
  coarse.min_edge = 64;
  const std::string boxes = st::cluster_bytes(st::boxes_octree(
      {{0, 0, 0, 512, 255, 2}, {512, 512, 0, 8, 127, 1}, {520, 512, 0, 8, 126, 1}, {1000, 0, 1000, 1, 9, 3}}));
  bool ok = write_bytes(clusters / "generated.gz", st::gzip_bytes(st::generate_cluster_bytes(coarse, 0))) &&
            write_bytes(clusters / "boxes.gz", st::gzip_bytes(boxes)) && write_bytes(clusters / "boxes.raw", boxes) &&
            write_bytes(clusters / "leaf.gz", st::cluster_file(std::string("\x01\xff\x01", 3)));

  auto png = [](std::uint8_t type, std::uint8_t depth, std::uint32_t width, std::vector<std::uint16_t> samples) {
    st::PngSpec spec;
    spec.colour_type = type;
    spec.bit_depth = depth;
    spec.width = width;
    spec.height = static_cast<std::uint32_t>(samples.size() / width / st::png_channels(type));
    spec.samples = std::move(samples);
    return spec;
  };
  st::PngSpec palette = png(3, 2, 4, {0, 1, 2, 3, 3, 2, 1, 0});
  palette.palette = {{1, 2, 3}, {200, 10, 10}, {10, 200, 10}, {9, 9, 9}};
  palette.palette_alpha = {0, 255};
  st::PngSpec grey_trns = png(0, 16, 2, {0, 65535, 1000, 0});
  grey_trns.transparent = std::array<std::uint16_t, 3>{1000, 0, 0};
  st::PngSpec interlaced = png(6, 8, 3, std::vector<std::uint16_t>(3 * 3 * 4, 77));
  interlaced.interlaced = true;
  const std::pair<const char*, st::PngSpec> images[] = {
      {"grey1.png", png(0, 1, 8, {0, 1, 1, 0, 1, 0, 0, 1})}, {"grey16_trns.png", grey_trns},
      {"rgb.png", png(2, 8, 2, {200, 10, 10, 10, 200, 10})}, {"palette2_trns.png", palette},
      {"grey_alpha.png", png(4, 8, 2, {5, 6, 7, 8})},        {"rgba_interlaced.png", interlaced},
  };
  for (const auto& [name, spec] : images) ok = ok && write_bytes(pngs / name, st::encode_png(spec));
  ok = ok && write_bytes(pngs / "regions.png", region_texture());

  // The rule reader takes mineables.xml, a NUL byte and the world definition.
  const std::string rules = std::string(kMineablesXml) + '\0' + mars_xml(VeinDensity::Sparse);
  ok = ok && write_bytes(dir / "mineables_fuzz" / "mineables.xml", kMineablesXml) &&
       write_bytes(dir / "vein_rules_fuzz" / "mineables_only.xml", kMineablesXml) &&
       write_bytes(dir / "vein_rules_fuzz" / "mars.xml", rules) &&
       write_bytes(dir / "terrain_archive_fuzz" / "mars.dat", sample_terrain_dat("Mars")) &&
       write_bytes(dir / "terrain_archive_fuzz" / "moon.dat", sample_terrain_dat("Moon"));
  return ok && write_bytes(worlds / "Mars.xml", mars_xml(VeinDensity::Sparse)) &&
         write_bytes(worlds / "minimal.xml",
                     R"(<W><TerrainSettings WorldSize="+2048"/><DeepMinablesRegionData><RegionSet Id="S">)"
                     R"(</RegionSet></DeepMinablesRegionData><RegionSet Id="S"><Texture Path="a\b.png"/>)"
                     "<Region Id=\"Zone\xC3\xA9North\" R=\"300\" G=\"+1\"/><Region Id=\"ZoneSouth\" "
                     "R=\"1\"/></RegionSet ></W>");
}

}  // namespace qm_sample
