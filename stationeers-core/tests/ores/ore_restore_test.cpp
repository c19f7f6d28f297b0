/*
 * Checks that restoring ores marks missing vein blocks as present and writes solid voxels back
 * into the terrain octree. The restore tests build terrain bytes with the writer helpers, parse
 * them, restore in place, then compare counts, leaves or the whole archive written out again; the
 * byte comparison also catches a stray flag or a needless split. Separate groups cover the choice
 * of veins, the octree write, the search for a neighbouring solid type that the write depends on,
 * and the adding of counts. A voxel's x or z is the world value plus half the octree's edge, while
 * y is the same in both.
 */
#include "stationeers/ores/ore_restore.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/terrain_writer.hpp"

namespace stationeers {
namespace {

using testing::BlockSpec;
using testing::inner_node;
using testing::leaf_node;
using testing::LeafSpec;
using testing::terrain_dat;
using testing::VeinSpec;
using testing::voxel_octree;

// Block offsets are biased by 127, so 127 on an axis is the vein's own position and 97 is 30 below
// it. The last field is the present flag; 0 makes the block missing.
constexpr BlockSpec kMissingHere{127, 127, 127, 0, 0};

// A parse failure is recorded without stopping the test, because the ASSERT macros cannot be used
// in a function that returns a value. The caller then goes on with an empty archive.
TerrainArchive parse_fixture(const std::string& bytes) {
  auto parsed = parse_terrain_archive(bytes);
  if (!parsed) {
    ADD_FAILURE() << to_string(parsed.error());
    return {};
  }
  return std::move(parsed).value();
}

// The arena indices from the root down to the leaf holding the voxel, walked
// here independently of the library's own descent.
std::vector<std::uint32_t> path_to(const TerrainArchive& archive, Voxel voxel) {
  std::vector<std::uint32_t> path{0};
  Voxel corner;
  std::uint32_t edge = archive.size;
  while (!archive.nodes[path.back()].is_leaf()) {
    edge /= 2;
    // The index adds 1 for the upper half in x, 2 in y and 4 in z. For voxel (4, 1, 4) at edge 8
    // the steps are children 5, 0 and 2, so the path has four entries with the root.
    const unsigned index = (voxel.x >= corner.x + edge ? 1 : 0) | (voxel.y >= corner.y + edge ? 2 : 0) |
                           (voxel.z >= corner.z + edge ? 4 : 0);
    if (index & 1) corner.x += edge;
    if (index & 2) corner.y += edge;
    if (index & 4) corner.z += edge;
    path.push_back(archive.nodes[path.back()].child(index));
  }
  return path;
}

// The reference points into the node vector, so it must not be kept across a restore, which may
// add nodes and move them.
const OctreeNode& leaf_of(const TerrainArchive& archive, Voxel voxel) {
  return archive.nodes[path_to(archive, voxel).back()];
}

// A step down halves the edge, so the shift is the path length without the root: two entries in an
// edge-8 tree give 8 >> 1 = 4.
std::uint32_t leaf_edge(const TerrainArchive& archive, Voxel voxel) {
  return archive.size >> (path_to(archive, voxel).size() - 1);
}

// The bytes of an octree of `levels` levels that started as one leaf `old` and
// was split down to the target voxel, which now holds `fresh`.
std::string split_bytes(unsigned levels, Voxel corner, Voxel target, LeafSpec old, std::uint8_t fresh_type) {
  // At voxel size the target is a full-density leaf. Flag 0x01 marks a leaf and 0x02 a modified
  // node, so a written leaf carries 0x03 and an inner node on the path 0x02.
  if (levels == 0) return leaf_node(255, fresh_type, 0x03);
  const std::uint32_t half = std::uint32_t{1} << (levels - 1);
  std::array<std::string, 8> children;
  for (unsigned index = 0; index < 8; ++index) {
    const Voxel child{corner.x + ((index & 1) ? half : 0), corner.y + ((index & 2) ? half : 0),
                      corner.z + ((index & 4) ? half : 0)};
    // The half-open ranges let exactly one child hold the target. For (5, 2, 3) in an edge-8 tree
    // the recursion goes through children 1, 6 and 5.
    const bool holds = target.x >= child.x && target.x < child.x + half && target.y >= child.y &&
                       target.y < child.y + half && target.z >= child.z && target.z < child.z + half;
    // The seven others keep the old density and type but are flagged modified, even when the leaf
    // they came from was not.
    children[index] =
        holds ? split_bytes(levels - 1, child, target, old, fresh_type) : leaf_node(old.density, old.node_type, 0x03);
  }
  return inner_node(children, 0x02);
}

// The writer keeps equal voxels as separate leaves of edge 1, so a refill in this tree needs no
// split.
std::string air_octree(unsigned levels) {
  return voxel_octree(levels, [](std::uint32_t, std::uint32_t, std::uint32_t) { return LeafSpec{}; });
}

// The full int32 range on each axis selects a vein wherever it lies, even far outside the octree,
// which leaves the ids as the sole filter. A null set lets all ids through.
RestoreCounts restore_everywhere(TerrainArchive& archive, const MineableIdSet* allowed = nullptr) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  return restore_ores_in_box(archive, lo, hi, lo, hi, lo, hi, allowed);
}

// ---------------------------------------------------------------------------
// Which veins are restored: position in the box and the allowed ids only.

struct Box {
  std::int32_t x_min, x_max, y_min, y_max, z_min, z_max;
};

struct SelectionCase {
  std::string name;
  Box box;
  // No value stands for all ids and is passed on as a null pointer; an empty set allows none.
  std::optional<MineableIdSet> allowed;
  // In the order veins touched, blocks restored, voxels refilled.
  RestoreCounts counts;
  // Indexed by vein and then by block, in the order of selection_veins().
  std::vector<std::vector<bool>> present_after;
};

// An octree of edge 8 (world x and z -4..3, y 0..7), all air.
std::vector<VeinSpec> selection_veins() {
  // The number before the blocks is the id matched against the allowed set. The first vein's
  // blocks lie at world (0, 1, 0), (1, 1, 0) and (0, 2, 0).
  return {
      // Two missing blocks and one present.
      {{0, 1, 0}, {}, 10, {kMissingHere, {128, 127, 127, 0, 1}, {127, 128, 127, 0, 0}}},
      {{2, 3, -2}, {}, 20, {kMissingHere}},
      // Nothing missing.
      {{-3, 0, 3}, {}, 10, {{127, 127, 127, 0, 1}}},
      // Far outside the octree; its block lies at world (0, 3, 0), inside it.
      {{30, 3, 30}, {}, 20, {{97, 127, 97, 0, 0}}},
  };
}

// The extent of the edge-8 octree, both ends included; the vein at (30, 3, 30) falls outside it.
const Box kWorld{-4, 3, 0, 7, -4, 3};
// The present flags as selection_veins() writes them, expected where nothing is restored.
const std::vector<std::vector<bool>> kUntouched{{false, true, false}, {false}, {true}, {false}};

std::vector<SelectionCase> selection_cases() {
  // With the whole world selected, the first vein gives two blocks and the second gives one, hence
  // {2, 3, 3}; a vein with nothing missing adds to no count. A vein is picked by its own position
  // and then restored whole: the box that covers y 1 alone also brings back the block at y 2,
  // while a box around (0, 3, 0) does not pick the distant vein whose block lies there.
  return {
      {"AllOresInTheWorld", kWorld, std::nullopt, {2, 3, 3}, {{true, true, true}, {true}, {true}, {false}}},
      {"EmptySetRestoresNothing", kWorld, MineableIdSet{}, {0, 0, 0}, kUntouched},
      {"NamedSet", kWorld, MineableIdSet{20}, {1, 1, 1}, {{false, true, false}, {true}, {true}, {false}}},
      {"NamedSetWithBothIds", kWorld, MineableIdSet{10, 20}, {2, 3, 3}, {{true, true, true}, {true}, {true}, {false}}},
      {"NamedSetWithoutMatch", kWorld, MineableIdSet{99}, {0, 0, 0}, kUntouched},
      {"BoundsAreInclusive",
       {0, 0, 1, 1, 0, 0},
       std::nullopt,
       {1, 2, 2},
       {{true, true, true}, {false}, {true}, {false}}},
      {"BoxJustMissesX", {1, 3, 1, 1, 0, 0}, std::nullopt, {0, 0, 0}, kUntouched},
      {"BoxJustMissesY", {0, 0, 2, 7, 0, 0}, std::nullopt, {0, 0, 0}, kUntouched},
      {"BoxJustMissesZ", {0, 0, 1, 1, -4, -1}, std::nullopt, {0, 0, 0}, kUntouched},
      {"BlocksInBoxButVeinOutside", {0, 0, 3, 3, 0, 0}, std::nullopt, {0, 0, 0}, kUntouched},
      {"VeinWithNothingMissing", {-3, -3, 0, 0, 3, 3}, std::nullopt, {0, 0, 0}, kUntouched},
      {"VeinOutsideOctreeSelectedByPosition",
       {30, 30, 3, 3, 30, 30},
       std::nullopt,
       {1, 1, 1},
       {{false, true, false}, {false}, {true}, {true}}},
  };
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Failures then print the name instead of raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class OreRestoreSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(OreRestoreSelection, RestoresTheSelectedVeins) {
  const SelectionCase& c = GetParam();
  const std::string before = terrain_dat(3, air_octree(3), selection_veins());
  TerrainArchive archive = parse_fixture(before);
  const RestoreCounts counts = restore_ores_in_box(archive, c.box.x_min, c.box.x_max, c.box.y_min, c.box.y_max,
                                                   c.box.z_min, c.box.z_max, c.allowed ? &*c.allowed : nullptr);
  EXPECT_EQ(counts.veins_touched, c.counts.veins_touched);
  EXPECT_EQ(counts.blocks_restored, c.counts.blocks_restored);
  EXPECT_EQ(counts.voxels_refilled, c.counts.voxels_refilled);
  // Fatal, like the block size check below, because the loops index both sides with the same
  // numbers.
  ASSERT_EQ(archive.veins.size(), c.present_after.size());
  for (std::size_t v = 0; v < archive.veins.size(); ++v) {
    ASSERT_EQ(archive.veins[v].blocks.size(), c.present_after[v].size());
    for (std::size_t b = 0; b < c.present_after[v].size(); ++b) {
      EXPECT_EQ(archive.veins[v].blocks[b].present, c.present_after[v][b]) << "vein " << v << " block " << b;
    }
  }
  // Zero counts must mean an untouched archive, so it has to write exactly the bytes it was read
  // from.
  if (counts == RestoreCounts{}) {
    EXPECT_EQ(write_terrain_archive(archive), before);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OreRestoreSelection, ::testing::ValuesIn(selection_cases()),
                         [](const auto& info) { return info.param.name; });

// The first call leaves the selected blocks present, so the second finds none missing and must not
// alter a byte.
TEST(OreRestoreSelection, SecondIdenticalRestoreFindsNothing) {
  TerrainArchive archive = parse_fixture(terrain_dat(3, air_octree(3), selection_veins()));
  const MineableIdSet ids{10, 20};
  const RestoreCounts first = restore_ores_in_box(archive, -4, 3, 0, 7, -4, 3, &ids);
  EXPECT_EQ(first, (RestoreCounts{2, 3, 3}));
  const std::string after_first = write_terrain_archive(archive);
  EXPECT_EQ(restore_ores_in_box(archive, -4, 3, 0, 7, -4, 3, &ids), RestoreCounts{});
  EXPECT_EQ(write_terrain_archive(archive), after_first);
}

// ---------------------------------------------------------------------------
// What a refill does to the octree.

TEST(OreRestoreRefill, SolidModifiedVoxelIsCountedButNotRefilled) {
  // Every voxel of the edge-8 tree solid, type 6; the target's modified bit
  // decides whether the write changes anything.
  const Voxel target{4, 1, 4};  // world (0, 1, 0)
  for (const bool target_modified : {true, false}) {
    SCOPED_TRACE(target_modified ? "modified" : "not modified");
    const std::string octree = voxel_octree(3, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
      const bool is_target = x == target.x && y == target.y && z == target.z;
      return LeafSpec{255, 6, is_target ? target_modified : true};
    });
    TerrainArchive archive = parse_fixture(terrain_dat(3, octree, {{{0, 1, 0}, {}, 1, {kMissingHere}}}));
    // The target already has a leaf of its own, so even a real write must not add nodes.
    const std::size_t nodes_before = archive.nodes.size();

    const RestoreCounts counts = restore_everywhere(archive);
    // The neighbours are type 6, so the chosen type equals the stored one. With the modified bit
    // set there is nothing to write; with it clear, setting the bit alone counts as one refill.
    // The block counts as restored either way.
    EXPECT_EQ(counts, (RestoreCounts{1, 1, target_modified ? 0u : 1u}));
    EXPECT_TRUE(archive.veins[0].blocks[0].present);
    EXPECT_EQ(archive.nodes.size(), nodes_before);

    const auto path = path_to(archive, target);
    ASSERT_EQ(path.size(), 4u);
    const OctreeNode& leaf = archive.nodes[path.back()];
    EXPECT_TRUE(leaf.modified);
    EXPECT_EQ(leaf.density, 255);
    EXPECT_EQ(leaf.nodeType, 6);
    // A refill marks the inner nodes on the voxel's path, and only those.
    std::size_t modified_inner = 0;
    for (const OctreeNode& node : archive.nodes) modified_inner += !node.is_leaf() && node.modified;
    // Four path entries are three inner nodes and the leaf. A write that changes nothing must not
    // flag them.
    EXPECT_EQ(modified_inner, target_modified ? 0u : 3u);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) EXPECT_EQ(archive.nodes[path[i]].modified, !target_modified);
  }
}

TEST(OreRestoreRefill, LargerSolidLeafOfTheChosenTypeIsNotSplit) {
  // The root leaf is its own neighbour: solid type 2 is chosen and it already
  // holds that, whatever its modified bit.
  const std::string octree = leaf_node(255, 2);
  TerrainArchive archive = parse_fixture(terrain_dat(3, octree, {{{0, 1, 0}, {}, 1, {kMissingHere}}}));
  // The block counts as restored although no voxel is written, so its present byte is the one
  // difference in the output below.
  EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 1, 0}));
  EXPECT_EQ(write_terrain_archive(archive), terrain_dat(3, octree, {{{0, 1, 0}, {}, 1, {{127, 127, 127, 0, 1}}}}));
}

TEST(OreRestoreRefill, LeafOfAnotherContentIsSplitDownToTheVoxel) {
  struct Row {
    const char* name;
    LeafSpec root;
    std::uint8_t chosen_type;
  };
  const Row rows[] = {
      // Solid, but not density 255: its own type is the neighbours' type.
      {"dense leaf", {200, 3, false}, 3},
      // Not solid: no neighbour counts, so the default type.
      {"air leaf", {0, 0, false}, 4},
      {"full density of a type too high to count", {255, 20, true}, 4},
  };
  const Voxel target{5, 2, 3};  // world (1, 2, -1) in an octree of edge 8
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint8_t flags = row.root.modified ? 0x03 : 0x01;
    TerrainArchive archive = parse_fixture(
        terrain_dat(3, leaf_node(row.root.density, row.root.node_type, flags), {{{1, 2, -1}, {}, 1, {kMissingHere}}}));
    // Density 200 passes as solid in the neighbour search, yet it is not the 255 a refill writes,
    // so that leaf is split as well.
    EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 1, 1}));
    // Comparing whole archives also checks the child order, the 21 sibling leaves left by three
    // splits and the flags along the path.
    EXPECT_EQ(write_terrain_archive(archive), terrain_dat(3, split_bytes(3, Voxel{}, target, row.root, row.chosen_type),
                                                          {{{1, 2, -1}, {}, 1, {{127, 127, 127, 0, 1}}}}));
  }
}

TEST(OreRestoreRefill, BlocksOutsideTheOctreeAreMarkedButNotWritten) {
  struct Row {
    const char* name;
    BlockSpec block;  // the vein sits at world (0, 0, 0); edge 8 spans x, z -4..3 and y 0..7
  };
  // Each block is one voxel past a face: 122 - 127 = -5 lies below x -4, and 135 - 127 = 8 lies
  // above y 7.
  const Row rows[] = {
      {"below the lowest x", {122, 127, 127, 0, 0}}, {"beyond the highest x", {131, 127, 127, 0, 0}},
      {"below y 0", {127, 126, 127, 0, 0}},          {"at y size", {127, 135, 127, 0, 0}},
      {"below the lowest z", {127, 127, 122, 0, 0}}, {"beyond the highest z", {127, 127, 131, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string octree = air_octree(3);
    TerrainArchive archive = parse_fixture(terrain_dat(3, octree, {{{0, 0, 0}, {}, 1, {row.block}}}));
    EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 1, 0}));
    BlockSpec restored = row.block;
    restored.present = 1;
    EXPECT_EQ(write_terrain_archive(archive), terrain_dat(3, octree, {{{0, 0, 0}, {}, 1, {restored}}}));
  }
}

TEST(OreRestoreRefill, EachBlockSeesTheRefillsBeforeIt) {
  // Along x at y = z = 8 of an edge-16 tree: type 9 at x 4, air at 5, 6 and 7,
  // type 11 at x 8. Refilling x 5 then 6 gives 6 the type of its refilled
  // neighbour; the other order lets 6 tie 9 against 11 at distance 2.
  const std::string octree = voxel_octree(4, [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (y == 8 && z == 8 && x == 4) return LeafSpec{255, 9, false};
    if (y == 8 && z == 8 && x == 8) return LeafSpec{255, 11, false};
    return LeafSpec{};
  });
  const BlockSpec at5{127, 127, 127, 0, 0};  // the vein sits at world (-3, 8, 0), voxel (5, 8, 8)
  const BlockSpec at6{128, 127, 127, 0, 0};
  struct Row {
    const char* name;
    std::vector<BlockSpec> blocks;
    std::uint8_t type5, type6;
  };
  // With five first, voxel 5 touches type 9 at x 4, and 6 then touches the new 9. With six first,
  // the tie at distance 2 gives 6 the higher type 11; voxel 5 then has 9 on one side and 11 on the
  // other, and that tie gives 11 too.
  const Row rows[] = {
      {"five first", {at5, at6}, 9, 9},
      {"six first", {at6, at5}, 11, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TerrainArchive archive = parse_fixture(terrain_dat(4, octree, {{{-3, 8, 0}, {}, 1, row.blocks}}));
    EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 2, 2}));
    EXPECT_EQ(leaf_of(archive, {5, 8, 8}).nodeType, row.type5);
    EXPECT_EQ(leaf_of(archive, {6, 8, 8}).nodeType, row.type6);
  }
}

TEST(OreRestoreRefill, SameVoxelTwiceIsRefilledOnce) {
  TerrainArchive archive =
      parse_fixture(terrain_dat(3, air_octree(3), {{{0, 1, 0}, {}, 1, {kMissingHere, kMissingHere}}}));
  // The first refill finds only air around the voxel and writes the default type 4. The second
  // searches the same air, chooses 4 again and finds the voxel already as wanted.
  EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 2, 1}));
  EXPECT_TRUE(archive.veins[0].blocks[1].present);
}

TEST(OreRestoreRefill, SetSolidVoxelStopsWhenNoLevelsAreLeft) {
  // One level on an edge-8 leaf: the root splits once and the edge-4 child
  // holding the voxel becomes the solid one.
  TerrainArchive archive = parse_fixture(terrain_dat(3, leaf_node(40, 1)));
  // The call starts at node 0 with that node's corner and edge; the final 1 is the number of
  // levels it may still go down. Voxel (6, 1, 5) is in the upper half in x and z, so it belongs to
  // child 1 + 4 = 5.
  EXPECT_TRUE(set_solid_voxel(archive.nodes, 0, Voxel{}, 8, Voxel{6, 1, 5}, 7, 1));
  ASSERT_FALSE(archive.root().is_leaf());
  EXPECT_TRUE(archive.root().modified);
  for (unsigned index = 0; index < 8; ++index) {
    SCOPED_TRACE(index);
    const OctreeNode& child = archive.nodes[archive.root().child(index)];
    EXPECT_TRUE(child.is_leaf());
    // The siblings made by the split are flagged modified too, though they keep density 40 and
    // type 1.
    EXPECT_TRUE(child.modified);
    EXPECT_EQ(child.density, index == 5 ? 255 : 40);
    EXPECT_EQ(child.nodeType, index == 5 ? 7 : 1);
  }
  EXPECT_EQ(leaf_edge(archive, {6, 1, 5}), 4u);
  // The same request again changes nothing, not even a flag.
  const std::vector<OctreeNode> before = archive.nodes;
  EXPECT_FALSE(set_solid_voxel(archive.nodes, 0, Voxel{}, 8, Voxel{6, 1, 5}, 7, 1));
  ASSERT_EQ(archive.nodes.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(std::tie(archive.nodes[i].first_child, archive.nodes[i].modified, archive.nodes[i].density,
                       archive.nodes[i].nodeType),
              std::tie(before[i].first_child, before[i].modified, before[i].density, before[i].nodeType));
  }
}

TEST(OreRestoreRefill, BottomOfADeeperSubtreeBecomesOneSolidLeaf) {
  // A file may nest below voxel size; the refilled voxel drops what hung below it.
  std::array<std::string, 8> deeper;
  deeper.fill(leaf_node(0, 0));
  const std::string octree = inner_node({inner_node(deeper), leaf_node(0, 0), leaf_node(0, 0), leaf_node(0, 0),
                                         leaf_node(0, 0), leaf_node(0, 0), leaf_node(0, 0), leaf_node(0, 0)});
  // An edge-2 octree spans world x and z -1..0, so (-1, 0, -1) is voxel (0, 0, 0). That is child
  // 0, the one with children of its own.
  TerrainArchive archive = parse_fixture(terrain_dat(1, octree, {{{-1, 0, -1}, {}, 1, {kMissingHere}}}));
  EXPECT_EQ(restore_everywhere(archive), (RestoreCounts{1, 1, 1}));
  std::array<std::string, 8> expected;
  expected.fill(leaf_node(0, 0));
  // One leaf replaces the inner node and its eight leaves. Its type is the default 4, because the
  // neighbours are air.
  expected[0] = leaf_node(255, 4, 0x03);
  EXPECT_EQ(write_terrain_archive(archive),
            terrain_dat(1, inner_node(expected, 0x02), {{{-1, 0, -1}, {}, 1, {{127, 127, 127, 0, 1}}}}));
}

// ---------------------------------------------------------------------------
// The neighbour-type search, on an edge-16 tree around voxel (8, 8, 8).

struct NeighbourCase {
  std::string name;
  std::map<std::array<std::uint32_t, 3>, LeafSpec> leaves;  // every other voxel is air
  // Signed, since points around the voxel may fall below 0.
  std::array<std::int32_t, 3> voxel;
  std::int32_t max_distance;
  // Type 0 is a real answer, so finding nothing needs the empty optional.
  std::optional<std::uint8_t> type;
};

LeafSpec solid(std::uint8_t type) { return {255, type, false}; }

// Together the cases fix the search rule: go outward one distance at a time along the six axis
// directions and stop at the first distance that has a solid point. There the most frequent type
// wins, and a tie goes to the higher type. A point counts from density 127 up and with a type
// below 16.
std::vector<NeighbourCase> neighbour_cases() {
  // Five steps from 8 is 13, still inside the edge of 16, so the fifth point is refused for its
  // distance and not for lying outside.
  const std::array<std::int32_t, 3> centre{8, 8, 8};
  return {
      {"NoSolidNeighbour", {}, centre, 4, std::nullopt},
      {"TieGoesToTheHigherType",
       {{{9, 8, 8}, solid(3)}, {{7, 8, 8}, solid(3)}, {{8, 9, 8}, solid(5)}, {{8, 7, 8}, solid(5)}},
       centre,
       4,
       5},
      {"MostFrequentWins", {{{9, 8, 8}, solid(3)}, {{7, 8, 8}, solid(3)}, {{8, 9, 8}, solid(5)}}, centre, 4, 3},
      {"NearerDistanceWins",
       {{{8, 8, 9}, solid(2)},
        {{10, 8, 8}, solid(7)},
        {{6, 8, 8}, solid(7)},
        {{8, 10, 8}, solid(7)},
        {{8, 6, 8}, solid(7)},
        {{8, 8, 6}, solid(7)}},
       centre,
       4,
       2},
      {"FourthDistanceCounts", {{{8, 8, 12}, solid(9)}}, centre, 4, 9},
      {"FifthDistanceIsTooFar", {{{8, 8, 13}, solid(9)}}, centre, 4, std::nullopt},
      {"DiagonalsAreNotNeighbours", {{{9, 9, 8}, solid(9)}, {{9, 8, 9}, solid(9)}}, centre, 4, std::nullopt},
      {"DensityBelowThresholdIgnored", {{{9, 8, 8}, {126, 3, false}}, {{8, 8, 10}, {127, 8, false}}}, centre, 4, 8},
      {"TypeSixteenIgnored", {{{9, 8, 8}, solid(16)}, {{8, 8, 10}, solid(15)}}, centre, 4, 15},
      {"TypeZeroCountsWhenDense", {{{9, 8, 8}, solid(0)}}, centre, 4, 0},
      {"NoDistanceToSearch", {{{9, 8, 8}, solid(3)}}, centre, 0, std::nullopt},
      {"PointsOutsideTheCubeSkipped", {{{1, 0, 15}, solid(6)}}, {0, 0, 15}, 4, 6},
  };
}

void PrintTo(const NeighbourCase& c, std::ostream* os) { *os << c.name; }

class OreRestoreNeighbours : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(OreRestoreNeighbours, FindsTheDominantSolidType) {
  const NeighbourCase& c = GetParam();
  const TerrainArchive archive =
      parse_fixture(terrain_dat(4, voxel_octree(4, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
                                  const auto found = c.leaves.find({x, y, z});
                                  return found == c.leaves.end() ? LeafSpec{} : found->second;
                                })));
  EXPECT_EQ(dominant_neighbour_type(archive, c.voxel[0], c.voxel[1], c.voxel[2], c.max_distance), c.type);
}

INSTANTIATE_TEST_SUITE_P(Cases, OreRestoreNeighbours, ::testing::ValuesIn(neighbour_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(OreRestoreNeighbours, RootLeafHoldsEveryNeighbour) {
  struct Row {
    const char* name;
    std::string root;
    std::optional<std::uint8_t> type;
  };
  // The points around (3, 3, 3) are all read from the one root leaf. Density 130 makes it solid;
  // at density 0 its stored type 7 is ignored.
  const Row rows[] = {
      {"solid root", leaf_node(130, 7), 7},
      {"air root", leaf_node(0, 7), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TerrainArchive archive = parse_fixture(terrain_dat(4, row.root));
    EXPECT_EQ(dominant_neighbour_type(archive, 3, 3, 3, 4), row.type);
  }
}

TEST(OreRestoreCounts, AddingStopsAtTheLargestCount) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Row {
    const char* name;
    RestoreCounts total, part, sum;
  };
  // The fields saturate separately. In the last row kMax - 1 plus 2 would wrap to 0 and must give
  // kMax instead.
  const Row rows[] = {
      {"small", {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
      {"reaches the largest", {kMax - 1, 0, 0}, {1, 0, 0}, {kMax, 0, 0}},
      {"would wrap", {kMax - 1, kMax, 5}, {2, kMax, kMax}, {kMax, kMax, kMax}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The sum is built in the first argument, so the constant row is copied first.
    RestoreCounts total = row.total;
    add_restore_counts(total, row.part);
    EXPECT_EQ(total, row.sum);
  }
}

}  // namespace
}  // namespace stationeers
