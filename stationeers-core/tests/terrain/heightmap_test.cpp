/*
 * Checks the grid of surface heights that is computed from a folder of octree cluster files. The
 * fixture writes clusters made of box-shaped leaves, opens a store over the folder and builds a
 * grid from it; the tests then compare the cells that hold data with heights worked out by hand.
 * They cover how leaves map to cells, the top-down scan that skips covered nodes, steps that do
 * not divide a cluster evenly, and failures. A last test compares the grid with generated terrain.
 * Files have to be written before the store is opened, because opening records which clusters are
 * present.
 */
#include "stationeers/terrain/heightmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "stationeers/fixtures/base_terrain.hpp"
#include "stationeers/fixtures/cluster_writer.hpp"
#include "support/install_tree.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

using testing::boxes_octree;
using testing::BoxLeaf;
using testing::cluster_file;

// Cluster indices of a 4096 world by cluster coordinates.
std::uint32_t cluster_at(std::uint32_t xc, std::uint32_t yc, std::uint32_t zc) {
  // A cluster is 1024 voxels wide, so cluster coordinates are scaled to the voxel at its low
  // corner. For example (3, 0, 3) becomes (3072, 0, 3072), whose index is 1 + 8 for x plus 4 + 32
  // for z, which is 45.
  return master_cluster_index(xc * 1024, yc * 1024, zc * 1024);
}

class HeightmapTest : public ::testing::Test {
 protected:
  void SetUp() override { terrain_ = testing::make_terrain_folder(testing::make_install(dir_.path()), "Mars"); }

  void write(std::uint32_t index, const std::vector<BoxLeaf>& boxes) {
    testing::write_terrain_cluster(dir_.path() / "rocketstation_Data/StreamingAssets", "Mars", index,
                                   cluster_file(boxes_octree(boxes)));
  }

  // Opens a new store on each call, so clusters written since the last call are seen. The check is
  // an EXPECT because a fatal assertion cannot be used in a function that returns a value; after a
  // failure the caller gets an empty grid.
  Heightmap build(std::uint32_t step, std::uint32_t world_size = 4096) {
    const MasterClusterStore store = open_master_cluster_store(terrain_, world_size);
    auto map = build_heightmap(store, step);
    EXPECT_TRUE(map) << to_string(map.error());
    return map ? std::move(map).value() : Heightmap{};
  }

  testing::TempDir dir_;
  std::filesystem::path terrain_;
};

// The cells of a grid that hold data, by (column, row).
std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> cells_with_data(const Heightmap& map) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> cells;
  for (std::uint32_t row = 0; row < map.height; ++row) {
    for (std::uint32_t column = 0; column < map.width; ++column) {
      // The grid is stored row by row, with z choosing the row and x the column. The map's key is
      // (column, row), the reverse of the order in the index formula.
      const std::int32_t value = map.heights[row * map.width + column];
      if (value != kNoHeight) cells[{column, row}] = value;
    }
  }
  return cells;
}

TEST_F(HeightmapTest, EmptyStoreGivesAGridWithoutData) {
  const Heightmap map = build(8);
  // 4096 meters at 8 meters per cell make 512 cells per axis, and the origin is half the world
  // size below zero because the world is centred on it.
  EXPECT_EQ(map.width, 512u);
  EXPECT_EQ(map.height, 512u);
  EXPECT_EQ(map.world_origin_x, -2048.0);
  EXPECT_EQ(map.world_origin_z, -2048.0);
  EXPECT_EQ(map.cell_meters, 8.0);
  ASSERT_EQ(map.heights.size(), 512u * 512u);
  EXPECT_TRUE(cells_with_data(map).empty());
}

TEST_F(HeightmapTest, LeavesRaiseTheCellsTheirFootprintTouches) {
  using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>;
  struct Row {
    const char* name;
    std::uint32_t index;
    std::vector<BoxLeaf> boxes;
    Cells expected;
  };
  // A box is x, y, z, edge, density and type, and a cell's height is the topmost solid voxel, y +
  // edge - 1: a leaf of edge 4 at y 100 gives 103. Heights count from the world's bottom, so y
  // 1016 in cluster layer 3 gives 3072 + 1016 + 7 = 4095. A column or row is the coordinate
  // divided by 8: cluster x 1 starts at column 128, and the leaf at x 8 adds one.
  const Row rows[] = {
      {"edge 4 at x 4 raises only x cell 0", 0, {{4, 100, 0, 4, 255, 1}}, {{{0, 0}, 103}}},
      {"edge 16 at x 0 raises x cells 0 and 1",
       0,
       {{0, 96, 0, 16, 255, 1}},
       {{{0, 0}, 111}, {{1, 0}, 111}, {{0, 1}, 111}, {{1, 1}, 111}}},
      {"density 0 with type 1 is solid", 0, {{8, 0, 8, 8, 0, 1}}, {{{1, 1}, 7}}},
      {"density 255 with type 0 is not", 0, {{8, 0, 8, 8, 255, 0}}, {}},
      {"the highest leaf of a cell wins", 0, {{0, 0, 0, 8, 255, 2}, {0, 64, 0, 8, 9, 4}}, {{{0, 0}, 71}}},
      {"cluster x 1, z 2 lands in rows 256 on and columns 128 on",
       cluster_at(1, 0, 2),
       {{8, 0, 0, 8, 255, 1}},
       {{{129, 256}, 7}}},
      {"top layer cluster heights are absolute", cluster_at(0, 3, 0), {{0, 1016, 0, 8, 255, 1}}, {{{0, 0}, 4095}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows write different cluster indices, so a file left by an earlier row would add its
    // cells to the next grid.
    std::filesystem::remove_all(terrain_);
    write(row.index, row.boxes);
    EXPECT_EQ(cells_with_data(build(8)), row.expected);
  }
}

TEST_F(HeightmapTest, SolidTopClusterFillsItsWholeColumn) {
  // Cluster x 2 covers columns 2 * 128 = 256 up to 383 and cluster z 1 covers rows 128 up to 255.
  // The root is itself a leaf of edge 1024, so one node has to fill all 128 x 128 cells.
  write(cluster_at(2, 3, 1), {{0, 0, 0, 1024, 1, 1}});
  const Heightmap map = build(8);
  const auto cells = cells_with_data(map);
  EXPECT_EQ(cells.size(), 128u * 128u);
  for (const auto& [cell, height] : cells) {
    EXPECT_EQ(height, 4095);
    EXPECT_GE(cell.first, 256u);
    EXPECT_LT(cell.first, 384u);
    EXPECT_GE(cell.second, 128u);
    EXPECT_LT(cell.second, 256u);
  }
}

TEST_F(HeightmapTest, InnerNodeUnderFourHigherCornersIsSkipped) {
  // Node (0, 0, 0) of edge 32 holds a solid leaf over cell (1, 1); above it,
  // in the upper half of their common parent, leaves at the four corner cells
  // of its footprint. The upper half is scanned first, so the node is pruned
  // and cell (1, 1) stays empty although a voxel in it is solid.
  const std::vector<BoxLeaf> corners = {
      {0, 32, 0, 8, 255, 1}, {24, 32, 0, 8, 255, 1}, {0, 32, 24, 8, 255, 1}, {24, 32, 24, 8, 255, 1}};
  std::vector<BoxLeaf> boxes = corners;
  boxes.push_back({8, 0, 8, 8, 255, 1});
  write(0, boxes);
  auto cells = cells_with_data(build(8));
  // Each corner leaf has edge 8 and so fills one cell: (0, 0), (3, 0), (0, 3) and (3, 3). Their
  // height is 32 + 8 - 1 = 39, above anything the skipped node could hold, whose top voxel is at
  // 31.
  EXPECT_EQ(cells.size(), 4u);
  EXPECT_FALSE(cells.contains({1, 1}));
  EXPECT_EQ(cells.at({3, 3}), 39);

  // Without the corners nothing is pruned.
  write(0, {{8, 0, 8, 8, 255, 1}});
  EXPECT_EQ(cells_with_data(build(8)), (std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>{{{1, 1}, 7}}));
}

TEST_F(HeightmapTest, ClustersOfAColumnAreScannedFromTheTop) {
  // The upper cluster's corner columns cover the lower cluster's root, which
  // is inner: the lower cluster is skipped whole.
  write(cluster_at(0, 1, 0),
        {{0, 0, 0, 8, 255, 1}, {1016, 0, 0, 8, 255, 1}, {0, 0, 1016, 8, 255, 1}, {1016, 0, 1016, 8, 255, 1}});
  // A box of edge 512 forces the root of edge 1024 to split, which makes the root an inner node; a
  // root that is a leaf would not exercise the skip. If the lower cluster were scanned, its 64 x
  // 64 cells of height 511 would show in the count.
  write(cluster_at(0, 0, 0), {{0, 0, 0, 512, 255, 2}});
  const auto cells = cells_with_data(build(8));
  EXPECT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells.at({127, 127}), 1031);
}

TEST_F(HeightmapTest, StepsThatDoNotDivideTheClusterLeaveTheRestEmpty) {
  for (std::uint32_t xc = 0; xc < 4; ++xc) {
    for (std::uint32_t zc = 0; zc < 4; ++zc) write(cluster_at(xc, 0, zc), {{0, 0, 0, 1024, 255, 1}});
  }
  struct Row {
    const char* name;
    std::uint32_t step;
    std::uint32_t width;
    std::size_t with_data;
  };
  // The grid's width is the world size divided by the step, while each cluster fills 1024 / step
  // whole cells, both rounded down. At step 3 that is 1365 columns but 4 * 341 = 1364 filled ones,
  // so the last row and column stay empty. At step 2048 the grid has 2 x 2 cells, yet 1024 / 2048
  // is 0 and none is filled.
  const Row rows[] = {
      {"step 3: 341 cells per cluster, 1365 per row", 3, 1365, 1364u * 1364u},
      {"step 1000: one cell per cluster", 1000, 4, 16},
      {"step 2048: a cluster has no cell", 2048, 2, 0},
      {"step 5000: no grid", 5000, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Heightmap map = build(row.step);
    EXPECT_EQ(map.width, row.width);
    EXPECT_EQ(map.height, row.width);
    EXPECT_EQ(map.heights.size(), std::size_t{row.width} * row.width);
    EXPECT_EQ(map.cell_meters, static_cast<double>(row.step));
    EXPECT_EQ(std::count_if(map.heights.begin(), map.heights.end(), [](std::int32_t h) { return h != kNoHeight; }),
              static_cast<std::ptrdiff_t>(row.with_data));
  }
}

// A zero step is reported by an exception, unlike unreadable cluster data, which comes back as an
// error value.
TEST_F(HeightmapTest, StepZeroIsAProgrammingError) {
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  try {
    (void)build_heightmap(store, 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "step_meters must be >= 1");
  }
}

TEST_F(HeightmapTest, FailingClusterFailsTheGrid) {
  // Cluster 0 is good and would fill part of the grid, but no partial grid is returned: the
  // unreadable cluster 45 decides the result.
  write(0, {{0, 0, 0, 1024, 255, 1}});
  testing::write_terrain_cluster(dir_.path() / "rocketstation_Data/StreamingAssets", "Mars", cluster_at(3, 0, 3),
                                 "not gzip");
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  auto map = build_heightmap(store, 8);
  ASSERT_FALSE(map);
  EXPECT_EQ(to_string(map.error()),
            "could not gunzip " + (terrain_ / "Terrain45.dat").string() + ": incorrect header check");
}

TEST(HeightmapOfGeneratedTerrain, FollowsTheGroundAtTheHills) {
  // The sample installation's terrain at coarse detail: the grid shows the
  // generator's ground within a leaf's edge, hill tops included.
  testing::TempDir dir;
  const std::filesystem::path assets = testing::make_install(dir.path());
  testing::BaseTerrainShape shape;
  shape.min_edge = 8;
  for (std::uint32_t index : testing::ground_clusters(shape)) {
    testing::write_terrain_cluster(assets, "Mars", index,
                                   testing::gzip_bytes(testing::generate_cluster_bytes(shape, index)));
  }
  const MasterClusterStore store = open_master_cluster_store(testing::make_terrain_folder(assets, "Mars"), 4096);
  ASSERT_TRUE(preload_master_clusters(store));
  auto map = build_heightmap(store, 8);
  ASSERT_TRUE(map);
  for (const testing::Hill& hill : shape.hills) {
    SCOPED_TRACE(hill.x);
    // Casting rounds down to the cell that contains the hill's centre: a hill at x 100 would give
    // 2148 / 8 = 268.5, so column 268.
    const auto column = static_cast<std::uint32_t>((hill.x + 2048) / 8);
    const auto row = static_cast<std::uint32_t>((hill.z + 2048) / 8);
    // The ground is sampled at the middle of the cell, 4 meters past its low edge. Subtracting
    // 2048.0 as a double keeps cells left of the centre negative, where unsigned arithmetic would
    // wrap.
    const double ground = testing::ground_height(shape, column * 8 + 4 - 2048.0, row * 8 + 4 - 2048.0);
    // The tolerance is one leaf edge of 8 meters plus 4 for the slope across a cell. The row
    // stride of 512 is the grid's width at this step.
    EXPECT_NEAR(map->heights[row * 512 + column], ground, 12.0);
  }
}

}  // namespace
}  // namespace stationeers
