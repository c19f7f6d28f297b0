/*
 * Checks the replay that places veins chunk by chunk from rules, a world seed and, when a store is
 * given, base terrain. A chunk whose conditions match a rule draws attempts from its own random
 * sequence; each attempt then passes a density test, a test for voxels already taken and a cut by
 * the sphere, with counters kept on the way. The first tests fix exact draws and limits in single
 * chunks. Later ones run whole spheres or worlds and compare them with a slow replay written out
 * here, or compare one worker with eight. Since the rules of a chunk share one sequence, an extra
 * or missing draw shifts what comes after it.
 */
#include "stationeers/ores/vein_simulation.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ores/chunk_grid.hpp"  // chunk_seed
#include "ores/chunk_terrain.hpp"
#include "ores/rule_text.hpp"
#include "ores/vein_math.hpp"
#include "stationeers/ores/subtractive_random.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/fixtures/base_terrain.hpp"
#include "stationeers/fixtures/cluster_writer.hpp"
#include "stationeers/terrain/surface_bit.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/terrain_writer.hpp"

namespace stationeers {
namespace {

// Scales a raw integer draw to the fraction that voxel_from_draw takes, 2147483647 being the
// largest 32-bit signed integer.
constexpr double kScale = 1.0 / 2147483647.0;

using testing::one_rule;
using testing::rules_from;

// The radius is far larger than the worlds used here, so the sphere cuts nothing and the vein list
// can be checked against the counters.
SimulationSphere everywhere() { return SimulationSphere{0, 0, 0, 1e9}; }

SimulationResult one_chunk(const SimulationContext& context, ChunkCorner corner) {
  SimulationResult result;
  simulate_chunk(context, corner, everywhere(), result.counters, result.veins);
  return result;
}

TEST(SimulateChunk, TheFirstVoxelOfChunkZeroAtSeedZero) {
  const VeinRules rules = one_rule("OreDensity=\"1\"");
  const SimulationContext context{rules, nullptr, 0, 4096, false};
  const SimulationResult result = one_chunk(context, ChunkCorner{0, 0, 0});
  EXPECT_EQ(result.counters.clusters_accepted, 1u);
  // A density of 1 gives 1 * 12 = 12 attempts with no fraction left over, so the draw spent on
  // rounding cannot add a thirteenth.
  EXPECT_EQ(result.counters.candidates_generated, 12u);
  EXPECT_EQ(result.counters.candidates_rejected_by_density, 0u);  // no store, no density test
  ASSERT_FALSE(result.veins.empty());
  const PlacedVein& first = result.veins[0];
  EXPECT_EQ(std::tie(first.x, first.y, first.z), std::make_tuple(26, 24, 17));
  EXPECT_EQ(std::tie(first.chunk_x, first.chunk_y, first.chunk_z), std::make_tuple(0, 0, 0));
  EXPECT_EQ(first.definition, *rules.find_definition("V"));
  EXPECT_FALSE(first.is_surface);
  EXPECT_EQ(result.counters.veins_accepted, result.veins.size());
  // Without a store there is no density rejection, and the sphere cuts nothing, so each of the 12
  // attempts ends either as a vein or as a duplicate.
  EXPECT_EQ(result.veins.size() + result.counters.candidates_rejected_by_dedup, 12u);
}

// The density is held between 0 and 10 before it is multiplied by 12, so 12 gives 120 attempts and
// not 144, and -1 gives none.
TEST(SimulateChunk, AttemptsFollowTheDensityAndOneDrawIsSpentOnThem) {
  struct Row {
    const char* name;
    const char* attributes;
    std::uint32_t generated;
  };
  const Row rows[] = {
      {"no density reads 1", "", 12},
      {"density 12 is clamped", "OreDensity=\"12\"", 120},
      {"density 0", "OreDensity=\"0\"", 0},
      {"negative", "OreDensity=\"-1\"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const VeinRules rules = one_rule(row.attributes);
    const SimulationContext context{rules, nullptr, 0, 4096, false};
    const SimulationResult result = one_chunk(context, ChunkCorner{0, 0, 0});
    EXPECT_EQ(result.counters.candidates_generated, row.generated);
    EXPECT_EQ(result.counters.clusters_accepted, 1u);  // matched, even when it makes no attempt
  }
  // A density-0 rule still takes its one draw: the rule after it sees the
  // sequence moved on by one.
  const VeinRules two = rules_from(R"(<D><OreVein Id="V" Type="Iron"/>
      <Minables Id="zero" OreDensity="0"><OreVein Id="V"/></Minables>
      <Minables Id="one"><OreVein Id="V"/></Minables></D>)");
  const SimulationResult after = one_chunk(SimulationContext{two, nullptr, 0, 4096, false}, ChunkCorner{0, 0, 0});
  ASSERT_FALSE(after.veins.empty());
  // Alone, the rule would place its first vein from draws 2 to 4 of seed 0
  // (26, 24, 17); after the density-0 rule's draw it takes draws 3 to 5.
  EXPECT_EQ(after.veins[0].x, detail::voxel_from_draw(1649316166 * kScale, 0));
  EXPECT_EQ(after.veins[0].y, detail::voxel_from_draw(1198642031 * kScale, 0));
  EXPECT_EQ(after.veins[0].z, detail::voxel_from_draw(442452829 * kScale, 0));
}

// The weightless rule has two candidates whose weights sum to 0, and the undefined rule has no
// candidate. Both are passed over before the draw for attempts, unlike a rule of density 0, so the
// last rule sees the same sequence as when it stands alone.
TEST(SimulateChunk, RulesWithoutAPositiveTotalDrawNothing) {
  const VeinRules alone = rules_from(R"(<D><OreVein Id="V" Type="Iron"/>
      <Minables Id="one"><OreVein Id="V"/></Minables></D>)");
  const VeinRules skipped = rules_from(R"(<D><OreVein Id="V" Type="Iron"/><OreVein Id="W" Type="Gold" Weight="0"/>
      <Minables Id="weightless"><OreVein Id="W"/><OreVein Id="W"/></Minables>
      <Minables Id="undefined"><OreVein Id="nothing"/></Minables>
      <Minables Id="one"><OreVein Id="V"/></Minables></D>)");
  for (const ChunkCorner corner : {ChunkCorner{0, 0, 0}, ChunkCorner{-2048, 4064, 992}}) {
    const SimulationResult a = one_chunk(SimulationContext{alone, nullptr, 7, 4096, false}, corner);
    const SimulationResult b = one_chunk(SimulationContext{skipped, nullptr, 7, 4096, false}, corner);
    EXPECT_EQ(a.counters, b.counters);
    ASSERT_EQ(a.veins.size(), b.veins.size());
    for (std::size_t i = 0; i < a.veins.size(); ++i) {
      // Only positions are compared. The definition is an index into each set's own list, and the
      // second set has one definition more.
      EXPECT_EQ(std::tie(a.veins[i].x, a.veins[i].y, a.veins[i].z),
                std::tie(b.veins[i].x, b.veins[i].y, b.veins[i].z));
    }
  }
}

// A NaN weight makes the total NaN, and since NaN <= 0 is false the rule is not skipped. The value
// drawn for the pick is then NaN as well, no weight compares as greater or equal, and the choice
// falls through to the last candidate, W, on each attempt.
TEST(SimulateChunk, ADrawOfNotANumberWeightIsNotSkipped) {
  const VeinRules rules = rules_from(R"(<D><OreVein Id="V" Type="Iron" Weight="nan"/><OreVein Id="W" Type="Gold"/>
      <Minables Id="r"><OreVein Id="V"/><OreVein Id="W"/></Minables></D>)");
  const SimulationResult result = one_chunk(SimulationContext{rules, nullptr, 0, 4096, false}, ChunkCorner{0, 0, 0});
  EXPECT_EQ(result.counters.candidates_generated, 12u);
  for (const PlacedVein& vein : result.veins) EXPECT_EQ(vein.definition, *rules.find_definition("W"));
}

// An installation with one world whose base terrain is written cluster by cluster.
class BaseTerrain : public ::testing::Test {
 protected:
  void write_cluster(std::uint32_t index, const std::string& file) {
    testing::write_terrain_cluster(assets_, "World", index, file);
  }
  void write_boxes(std::uint32_t index, const std::vector<testing::BoxLeaf>& boxes) {
    write_cluster(index, testing::cluster_file(testing::boxes_octree(boxes)));
  }
  // Opens the terrain folder for a world of 4096 m. The tests call it after writing their
  // clusters, so the store is opened on files that are already in place.
  MasterClusterStore store() {
    return open_master_cluster_store(testing::make_terrain_folder(assets_, "World"), 4096);
  }

  testing::TempDir dir_;
  // This initializer uses dir_, so dir_ has to stay declared above it: members are initialized in
  // the order of their declaration.
  std::filesystem::path assets_ = testing::make_install(dir_.path() / "Game");
};

TEST_F(BaseTerrain, DensityOf127IsSolidAnd126IsNot) {
  const VeinRules rules = one_rule("OreDensity=\"4\"");
  // The chunk at world (-2048, 0, -2048) lies at the octree's origin, in cluster 0.
  const ChunkCorner corner{-2048, 0, -2048};
  struct Row {
    const char* name;
    std::uint8_t density;
    bool solid;
  };
  for (const Row& row : {Row{"126", 126, false}, Row{"127", 127, true}, Row{"255", 255, true}}) {
    SCOPED_TRACE(row.name);
    // The box is 1024 voxels wide with one density throughout, so the 4 * 12 = 48 attempts all
    // meet the same value and are kept or rejected together.
    write_boxes(0, {testing::BoxLeaf{0, 0, 0, 1024, row.density, 2}});
    const MasterClusterStore terrain = store();
    const SimulationResult result = one_chunk(SimulationContext{rules, &terrain, 0, 4096, false}, corner);
    EXPECT_EQ(result.counters.candidates_generated, 48u);
    EXPECT_EQ(result.counters.candidates_rejected_by_density, row.solid ? 0u : 48u);
    EXPECT_EQ(result.veins.empty(), !row.solid);
  }
}

TEST_F(BaseTerrain, MissingOrBrokenClustersHaveNoSolidVoxelAndNoSurface) {
  const VeinRules rules = one_rule("");
  write_cluster(0, "not a gzip stream");
  const MasterClusterStore terrain = store();
  const SimulationContext context{rules, &terrain, 0, 4096, false};
  // The first corner falls in cluster 0, whose file cannot be unpacked. The second maps to octree
  // (2048, 0, 2048), in a cluster that has no file. Both count as air: the attempts are still
  // generated and then rejected, and no error reaches the caller.
  for (const ChunkCorner corner : {ChunkCorner{-2048, 0, -2048}, ChunkCorner{0, 0, 0}}) {
    const SimulationResult result = one_chunk(context, corner);
    EXPECT_EQ(result.counters.candidates_generated, 12u);
    EXPECT_EQ(result.counters.candidates_rejected_by_density, 12u);
    EXPECT_FALSE(detail::ChunkTerrain(context, corner).surface());
    EXPECT_FALSE(surface_bit(terrain, WorldVoxel{corner.x, corner.y, corner.z}));
  }
}

TEST_F(BaseTerrain, TheSurfaceBitIsTheTypeOfTheChunksNode) {
  // Octree x 0-31 is a surface chunk, 32-63 solid rock, and a surface voxel
  // sits deep inside the rock chunk at 64-95: its 32 m node has the bit too.
  write_boxes(0, {testing::BoxLeaf{0, 0, 0, 32, 255, 1}, testing::BoxLeaf{32, 0, 0, 32, 255, 2},
                  testing::BoxLeaf{64, 0, 0, 1, 255, 3}, testing::BoxLeaf{65, 0, 0, 1, 255, 2}});
  const MasterClusterStore terrain = store();
  const VeinRules surface = one_rule("", "<Surface/>");
  const SimulationContext context{surface, &terrain, 0, 4096, false};
  // The terrain's bit at each voxel, and where the voxel is a chunk's
  // corner, the bit the replay's terrain of that chunk gives.
  struct Row {
    const char* name;
    WorldVoxel voxel;
    bool surface;
  };
  // Adding 2048 to x and z gives the octree cell: -2016 becomes 32, -1984 becomes 64, -2049
  // becomes -1, and 2048 becomes 4096, one past the last cell, 4095.
  const Row rows[] = {
      {"the surface chunk", {-2048, 0, -2048}, true},
      {"inside the surface chunk", {-2048 + 31, 31, -2048 + 31}, true},
      {"the rock chunk", {-2016, 0, -2048}, false},
      {"the rock chunk holding a surface voxel", {-1984, 0, -2048}, true},
      {"air above", {-2048, 32, -2048}, false},
      {"outside the octree", {-2049, 0, -2048}, false},
      {"a chunk outside the octree", {-2080, 0, -2048}, false},
      {"past the far edge, not the cell it wraps to", {2048, 0, -2048}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(surface_bit(terrain, row.voxel), row.surface);
    const auto& v = row.voxel;
    // The remainder of a negative multiple of 32 is 0 in C++ too, so -2016 passes and -2017, the
    // voxel inside the surface chunk, does not. Only a corner can be handed to ChunkTerrain here.
    if (v.x % 32 == 0 && v.y % 32 == 0 && v.z % 32 == 0) {
      EXPECT_EQ(detail::ChunkTerrain(context, ChunkCorner{v.x, v.y, v.z}).surface(), row.surface);
    }
  }

  const SimulationResult on = one_chunk(context, ChunkCorner{-2048, 0, -2048});
  EXPECT_EQ(on.counters.clusters_accepted, 1u);
  ASSERT_FALSE(on.veins.empty());
  for (const PlacedVein& vein : on.veins) EXPECT_TRUE(vein.is_surface);
  // The rock chunk lacks the bit, so the rule with a bare Surface element matches nothing there
  // and the chunk is not counted as accepted.
  EXPECT_EQ(one_chunk(context, ChunkCorner{-2016, 0, -2048}).counters.clusters_accepted, 0u);

  const VeinRules rock = one_rule("", "<Surface Value=\"false\"/>");
  const SimulationResult below = one_chunk(SimulationContext{rock, &terrain, 0, 4096, false}, {-2016, 0, -2048});
  ASSERT_FALSE(below.veins.empty());
  for (const PlacedVein& vein : below.veins) EXPECT_FALSE(vein.is_surface);
}

// Whether every condition of the rule passes for the chunk, each checked in
// full, the surface bit asked of the terrain at the chunk's corner.
bool plain_match(const SimulationContext& context, ChunkCorner c, const PlacementRule& rule) {
  // A chunk has a single depth, the height of its middle: a corner at y = 0 gives 16, so a rule
  // for depths below 16 does not match it, although its lower voxels lie below that.
  const float depth = static_cast<float>(c.y) + 16.0f;
  for (const PlacementCondition& condition : rule.conditions) {
    bool passes = true;
    switch (condition.kind) {
      case PlacementCondition::Kind::Surface:
        // Without a store the bit counts as unset, so a rule that asks for no surface passes and
        // one that asks for a surface fails.
        passes = (context.store != nullptr && surface_bit(*context.store, WorldVoxel{c.x, c.y, c.z})) == condition.flag;
        break;
      case PlacementCondition::Kind::DepthEqual:
        passes = depth == condition.value;
        break;
      case PlacementCondition::Kind::DepthGreater:
        passes = depth > condition.value;
        break;
      case PlacementCondition::Kind::DepthLess:
        passes = depth < condition.value;
        break;
      // A difficulty does not limit a rule here; passes keeps its starting value of true.
      case PlacementCondition::Kind::Difficulty:
        break;
      case PlacementCondition::Kind::Region:
        // The region's id is not looked at. A rule with a region passes as a whole unless the
        // context leaves such rules out.
        passes = !context.exclude_region_rules;
        break;
    }
    if (!passes) return false;
  }
  return true;
}

// The replay written the plain way, one octree query per attempt and a set of
// taken voxels, to check the fast path against.
SimulationResult plain_replay(const SimulationContext& context, const SimulationSphere& sphere) {
  SimulationResult result;
  const std::int32_t half = static_cast<std::int32_t>(context.world_size / 2);
  for (const ChunkCorner c : enumerate_chunks(context, sphere)) {
    ++result.counters.clusters_scanned;
    std::vector<std::size_t> matched;
    for (std::size_t i = 0; i < context.rules.rules.size(); ++i) {
      if (plain_match(context, c, context.rules.rules[i])) matched.push_back(i);
    }
    if (matched.empty()) continue;
    ++result.counters.clusters_accepted;
    // The sequence starts afresh from the chunk's corner and the world seed, so a chunk's veins do
    // not depend on which chunks ran before it.
    SubtractiveRandom random(detail::chunk_seed(c, context.world_seed));
    std::set<std::tuple<int, int, int>> taken;
    const bool surface = context.store != nullptr && surface_bit(*context.store, WorldVoxel{c.x, c.y, c.z});
    for (std::size_t index : matched) {
      const PlacementRule& rule = context.rules.rules[index];
      const std::vector<MineableDef> candidates = rule_candidates(context.rules, rule);
      float total = 0;
      for (const MineableDef& def : candidates) total += def.weight;
      // This has to come before the first draw, so that a rule without weight leaves the sequence
      // untouched. Written as <= 0, it lets a NaN total through.
      if (total <= 0) continue;
      const double v = static_cast<double>(std::min(std::max(rule.ore_density, 0.0f), 10.0f)) * 12.0;
      const int whole = static_cast<int>(v);
      const double s = random.sample();
      // The fraction is the chance of one more attempt. A density of 0.35 gives about 4.2, so
      // there are 5 attempts when the draw is below about 0.2 and 4 otherwise. The draw is taken
      // even when there is no fraction.
      const int attempts = v - whole > s ? whole + 1 : whole;
      for (int a = 0; a < attempts; ++a) {
        // Each attempt spends four draws, for x, y, z and the pick, before any test can reject it.
        // Moving a rejection ahead of a draw would shift the attempts that follow.
        const double xf = random.sample() * 32.0 + c.x;
        const double yf = random.sample() * 32.0 + c.y;
        const double zf = random.sample() * 32.0 + c.z;
        // The position is narrowed to float before the floor, and the order matters near a chunk's
        // upper edge: 2047.99999 rounds to 2048 as a float, so the voxel lies one past the chunk.
        // The floor is needed below zero, where a plain cast would turn -0.5 into 0 and not -1.
        const int x = static_cast<int>(std::floor(static_cast<float>(xf)));
        const int y = static_cast<int>(std::floor(static_cast<float>(yf)));
        const int z = static_cast<int>(std::floor(static_cast<float>(zf)));
        // Walks the weights until one covers what is left of the draw. With weights 3, 3 and 1.5
        // the total is 7.5; a fraction of 0.5 gives 3.75, the first weight leaves 0.75, and the
        // second covers it.
        float r = static_cast<float>(random.sample()) * total;
        // The last candidate is the choice when rounding or a NaN keeps each comparison false.
        std::size_t pick = candidates.size() - 1;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
          if (candidates[k].weight >= r) {
            pick = k;
            break;
          }
          r -= candidates[k].weight;
        }
        ++result.counters.candidates_generated;
        if (context.store != nullptr) {
          bool solid = false;
          // Positions below the octree's origin are air and are not queried.
          if (x + half >= 0 && y >= 0 && z + half >= 0) {
            auto q = octree_query(*context.store, x + half, y, z + half, 1);
            // A failed query and one that finds no node both count as not solid, so damaged
            // terrain rejects the attempt without ending the replay.
            solid = q && *q && (*q)->density >= 127;
          }
          if (!solid) {
            ++result.counters.candidates_rejected_by_density;
            continue;
          }
        }
        // Comes after the density test, so a voxel in air is not marked as taken, and a second
        // attempt on it counts as another density rejection. The set covers one chunk, across its
        // rules.
        if (!taken.insert({x, y, z}).second) {
          ++result.counters.candidates_rejected_by_dedup;
          continue;
        }
        ++result.counters.veins_accepted;
        const double dx = x - sphere.x, dy = y - sphere.y, dz = z - sphere.z;
        // The cut comes after the counting, so veins_accepted can be larger than the list, and a
        // vein outside the sphere still holds its voxel against later attempts. A vein at exactly
        // the radius is kept.
        if (dx * dx + dy * dy + dz * dz > sphere.radius * sphere.radius) continue;
        result.veins.push_back(PlacedVein{*context.rules.find_definition(candidates[pick].vein_name), c.x, c.y, c.z,
                                          x, y, z, surface});
      }
    }
  }
  return result;
}

TEST_F(BaseTerrain, EachVoxelIsTestedOnItsOwn) {
  // The chunk at the octree's origin holds single voxels in a checkerboard of
  // densities 255 and 126, five levels below the cluster's root; the chunks
  // around it are air. A voxel's own leaf decides, not the mean of a node above.
  std::string octree = testing::voxel_octree(5, [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x + y + z) % 2 == 0 ? testing::LeafSpec{255, 2} : testing::LeafSpec{126, 2};
  });
  // Each pass puts the tree into the first child of a new node with seven air leaves, doubling the
  // edge: 32 voxels become 1024 after five passes, with the checkerboard still at the origin.
  for (int level = 0; level < 5; ++level) {
    const std::string air = testing::leaf_node(0, 0);
    octree = testing::inner_node({octree, air, air, air, air, air, air, air});
  }
  write_cluster(0, testing::cluster_file(octree));
  const MasterClusterStore terrain = store();
  const VeinRules rules = one_rule("OreDensity=\"10\"");
  const SimulationContext context{rules, &terrain, 99, 4096, false};
  // Centred on the checkerboard chunk and wide enough, at 40, to reach into its neighbours, which
  // adds chunks of pure air to the comparison.
  const SimulationSphere sphere{-2032, 16, -2032, 40};
  const SimulationResult fast = simulate_sphere(context, sphere);
  const SimulationResult plain = plain_replay(context, sphere);
  EXPECT_EQ(fast.counters, plain.counters);
  EXPECT_EQ(fast.veins, plain.veins);
  ASSERT_FALSE(fast.veins.empty());
  // The octree offsets of 2048 on x and z are even, so a voxel's parity in world coordinates is
  // the same as in the octree, and an even sum means density 255.
  for (const PlacedVein& vein : fast.veins) EXPECT_EQ((vein.x + vein.y + vein.z) % 2, 0);
  EXPECT_GT(fast.counters.candidates_rejected_by_density, fast.veins.size());
}

// Rules shaped like the game's: surface veins, depth bands, a rule for every
// chunk, weights that tie and weights that differ.
constexpr std::string_view kGameLikeRules = R"(<GameData>
  <OreVein Id="IronSurface" Type="Iron" Weight="3" MaxSize="40"/>
  <OreVein Id="CopperSurface" Type="Copper" Weight="3"/>
  <OreVein Id="DefaultIceVein" Type="Ice" Weight="1.5"/>
  <OreVein Id="DefaultGoldVein" Type="Gold" Weight="0.5"/>
  <OreVein Id="DefaultUraniumVein" Type="Uranium" Weight="0.25"/>
  <Minables Id="Surface" OreDensity="6"><Surface Value="true"/>
    <OreVein Id="IronSurface"/><OreVein Id="CopperSurface"/><OreVein Id="DefaultIceVein"/></Minables>
  <Minables Id="Shallow" OreDensity="10"><Surface Value="false"/><Depth Depth="420" Operator="Less"/>
    <Depth Depth="200" Operator="Greater"/><OreVein Id="DefaultIceVein"/><OreVein Id="DefaultGoldVein"/></Minables>
  <Minables Id="Deep" OreDensity="0.35"><Depth Depth="200" Operator="Less"/><Region Id="Core"/>
    <OreVein Id="DefaultUraniumVein"/><OreVein Id="DefaultGoldVein"/></Minables>
  <Minables Id="Anywhere" OreDensity="0.1"><OreVein Id="DefaultIceVein"/></Minables>
</GameData>)";

// A generated world of 2048 m: four ground clusters, graded densities, caves.
class GeneratedWorld : public ::testing::Test {
 protected:
  // Runs once for the suite, since generating the clusters is the costly part. gtest calls it
  // without a fixture object, so what it leaves behind has to be static.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    const std::filesystem::path assets = testing::make_install(dir_->path() / "Game");
    testing::BaseTerrainShape shape;
    shape.world_size = 2048;
    shape.min_edge = 2;
    shape.hills = {{300, -200, 160, 150}, {-500, 400, -120, 200}};
    for (std::uint32_t index : testing::ground_clusters(shape)) {
      testing::write_terrain_cluster(assets, "World", index,
                                     testing::gzip_bytes(testing::generate_cluster_bytes(shape, index), 1));
    }
    // Only the folder's path is kept; each test opens its own store on it.
    terrain_dir_ = new std::filesystem::path(testing::make_terrain_folder(assets, "World"));
  }
  static void TearDownTestSuite() {
    delete terrain_dir_;
    delete dir_;
  }

  static testing::TempDir* dir_;
  static std::filesystem::path* terrain_dir_;
};

testing::TempDir* GeneratedWorld::dir_ = nullptr;
std::filesystem::path* GeneratedWorld::terrain_dir_ = nullptr;

TEST_F(GeneratedWorld, TheFastPathPlacesWhatThePlainReplayPlaces) {
  const MasterClusterStore terrain = open_master_cluster_store(*terrain_dir_, 2048);
  const VeinRules rules = rules_from(kGameLikeRules);
  const SimulationContext context{rules, &terrain, -1375712, 2048, false};
  // Over the hill's top and down into the deep band, cut by the sphere.
  const SimulationSphere sphere{300, 400, -200, 200};
  const SimulationResult fast = simulate_sphere(context, sphere);
  const SimulationResult plain = plain_replay(context, sphere);
  // The counters are compared as well as the veins, because two replays could place the same veins
  // and still reject attempts for different reasons.
  EXPECT_EQ(fast.counters, plain.counters);
  EXPECT_EQ(fast.veins, plain.veins);
  // Every path was taken: surface and deep chunks, both rejections, the sphere.
  EXPECT_GT(plain.counters.candidates_rejected_by_density, 0u);
  EXPECT_GT(plain.counters.candidates_rejected_by_dedup, 0u);
  // The counter includes veins outside the sphere, so a shorter list proves that the sphere cut
  // some off.
  EXPECT_LT(plain.veins.size(), plain.counters.veins_accepted);
  std::set<bool> surfaces;
  for (const PlacedVein& vein : plain.veins) surfaces.insert(vein.is_surface);
  EXPECT_EQ(surfaces.size(), 2u);
}

TEST_F(GeneratedWorld, OneThreadAndEightGiveTheSameVeinsInTheSameOrder) {
  const MasterClusterStore terrain = open_master_cluster_store(*terrain_dir_, 2048);
  const VeinRules rules = rules_from(kGameLikeRules);
  const SimulationContext context{rules, &terrain, 20240611, 2048, false};
  SimulationResult one, eight;
  // The arena's size caps the number of threads that work on the replay, so this run is serial and
  // serves as the reference.
  tbb::task_arena(1).execute([&] { one = simulate_world_veins(context); });
  tbb::task_arena(8).execute([&] { eight = simulate_world_veins(context); });
  // 2048 / 32 gives 64 chunks along each axis.
  EXPECT_EQ(one.counters.clusters_scanned, 64u * 64u * 64u);
  EXPECT_GT(one.veins.size(), 1000u);
  EXPECT_EQ(one.counters, eight.counters);
  EXPECT_TRUE(one.veins == eight.veins);
  // Chunk order: y, then z, then x.
  for (std::size_t i = 1; i < one.veins.size(); ++i) {
    const PlacedVein& a = one.veins[i - 1];
    const PlacedVein& b = one.veins[i];
    // Equal corners are allowed because veins of one chunk stand next to each other.
    ASSERT_LE(std::tie(a.chunk_y, a.chunk_z, a.chunk_x), std::tie(b.chunk_y, b.chunk_z, b.chunk_x));
  }
}

// Rules that place more veins than the limit stop the replay, the same way
// on one worker as on eight; up to the limit nothing changes.
TEST_F(GeneratedWorld, RulesPlacingMoreVeinsThanTheLimitStopTheReplay) {
  const MasterClusterStore terrain = open_master_cluster_store(*terrain_dir_, 2048);
  const VeinRules rules = rules_from(kGameLikeRules);
  const SimulationContext context{rules, &terrain, 20240611, 2048, false};
  const SimulationSphere sphere = everywhere();
  const SimulationResult all = simulate_sphere(context, sphere);
  ASSERT_FALSE(all.too_many_veins);
  ASSERT_GT(all.veins.size(), 1000u);

  // The limit is inclusive: exactly as many veins as the limit is still a full result, and one
  // vein more stops the replay.
  const SimulationResult at_limit = simulate_sphere(context, sphere, all.veins.size());
  EXPECT_FALSE(at_limit.too_many_veins);
  EXPECT_TRUE(at_limit.veins == all.veins);
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " worker(s)");
    SimulationResult over;
    tbb::task_arena(static_cast<int>(threads)).execute([&] { over = simulate_sphere(context, sphere, all.veins.size() - 1); });
    EXPECT_TRUE(over.too_many_veins);
    // A stopped replay hands back no partial list and zeroed counters, so what it returns does not
    // depend on how far each worker had come.
    EXPECT_TRUE(over.veins.empty());
    EXPECT_EQ(over.counters, SimulationCounters{});
  }
}

TEST(SimulateWorldVeins, ScansEveryChunkOfTheWorld) {
  // A rule no chunk matches costs only the condition test.
  const VeinRules rules = one_rule("", "<Depth Depth=\"0\" Operator=\"Less\"/>");
  const SimulationResult result = simulate_world_veins(SimulationContext{rules, nullptr, 0, 4096, false});
  // A world of 4096 m has 128 chunks along each axis, and 128 * 128 * 128 = 2097152. The lowest
  // chunk's depth is 0 + 16, so a rule for depths below 0 matches none and the other counters stay
  // 0.
  EXPECT_EQ(result.counters, (SimulationCounters{2097152, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(result.veins.empty());
}

TEST(SimulationCounters, AdditionStopsAtTheTop) {
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(saturating_add(max - 1, 1), max);
  // A plain 32-bit sum would wrap round to 3 here, and a huge count would read as a tiny one.
  EXPECT_EQ(saturating_add(max - 1, 5), max);
  EXPECT_EQ(saturating_add(3, 4), 7u);
  SimulationCounters a{max, 1, 2, 3, 4, max - 2};
  // Each counter is capped on its own: the first and last stop at the top while the four between
  // them add as usual.
  a.add(SimulationCounters{1, 1, 1, 1, 1, 5});
  EXPECT_EQ(a, (SimulationCounters{max, 2, 3, 4, 5, max}));
}

}  // namespace
}  // namespace stationeers
