/*
 * Checks how points are assigned to the square 64 m cells of a world and how rows are sorted by
 * cell. VeinCellGrid turns x and z into a cell number, and order_by_cell uses it to give each
 * input row its place and each cell its first row. The tests put the rows at those places and
 * compare the result with the input, with the grid's own cell numbers and across thread counts.
 */
#include "commands/vein_cells.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quillmoor {
namespace {

// A cell's number is its row by z times the columns plus its column by x, so the centre is 2048 /
// 64 = 32 both ways, 32 * 64 + 32. Points outside are clamped to the edge cells: z = 2048 would be
// row 64 and becomes 63. A world of 4095 m starts at -2047.5, so x = -1984 is 63.5 m in, still
// column 0. Even a world of size 0 has one column.
TEST(VeinCellGrid, PointsFallInTheCellsThePageGivesThem) {
  const struct {
    const char* name;
    std::uint32_t world_size;
    std::int32_t x, z;
    std::uint32_t columns;
    std::size_t cell;
  } rows[] = {
      {"the first cell at the world's corner", 4096, -2048, -2048, 64, 0},
      {"a cell's west edge belongs to it", 4096, -2048 + 64, -2048, 64, 1},
      {"just short of the edge", 4096, -2048 + 63, -2048, 64, 0},
      {"rows go by z", 4096, -2048, -2048 + 64, 64, 64},
      {"the centre", 4096, 0, 0, 64, 32 * 64 + 32},
      {"beyond the west and south edges", 4096, -30000, -5000, 64, 0},
      {"beyond the east and north edges", 4096, 30000, 2048, 64, 64 * 64 - 1},
      // An odd world starts half a metre off; a point just before a cell's
      // edge truncates towards zero, as the page does.
      {"an odd world's half metre", 4095, -2047 + 63, -2047, 64, 0},
      {"an odd world's next cell", 4095, -2047 + 64, -2047, 64, 1},
      {"a world smaller than a cell", 10, 3, -3, 1, 0},
      {"no world at all", 0, 0, 0, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const VeinCellGrid grid(row.world_size);
    EXPECT_EQ(grid.columns(), row.columns);
    EXPECT_EQ(grid.cell_of(row.x, row.z), row.cell);
  }
}

struct Point {
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::uint32_t id = 0;  // the place in the input
  bool operator==(const Point&) const = default;
};

struct Ordered {
  std::vector<std::uint32_t> start;
  std::vector<Point> rows;  // each point at its place
};

// `place[i]` says where input row i goes, not which row comes to i. Places left unfilled keep the
// id ~0u, which the caller can detect. The bounds are tested in the loop because a failed EXPECT
// does not stop the function.
Ordered order_points(const std::vector<Point>& points, const VeinCellGrid& grid) {
  const CellOrder order =
      order_by_cell(points, grid, [](const Point& p) { return p.x; }, [](const Point& p) { return p.z; });
  EXPECT_EQ(order.place.size(), points.size());
  Ordered ordered{order.start, std::vector<Point>(points.size(), Point{0, 0, ~0u})};
  for (std::size_t i = 0; i < points.size() && i < order.place.size(); ++i) {
    if (order.place[i] < points.size()) ordered.rows[order.place[i]] = points[i];
  }
  return ordered;
}

// Points spread over and beyond a 4096 m world, many to a cell, over more
// than one block of the sort.
std::vector<Point> scattered(std::size_t n) {
  // The fixed seed gives calls with the same count the same points within a run. The coordinates
  // pass the world's edge at 2048 by up to 152 m, so clamped points are sorted too.
  std::mt19937 random(17);
  std::uniform_int_distribution<std::int32_t> coordinate(-2200, 2200);
  std::vector<Point> points(n);
  for (std::size_t i = 0; i < n; ++i) points[i] = {coordinate(random), coordinate(random), static_cast<std::uint32_t>(i)};
  return points;
}

TEST(OrderByCell, RowsCellByCellInTheirOwnOrderWithTheCellStarts) {
  const VeinCellGrid grid(4096);
  // Three full blocks and a partial one, so rows of one cell come from several blocks and have to
  // be joined in input order.
  const std::vector<Point> points = scattered(3 * kCellSortBlockRows + 123);
  const Ordered order = order_points(points, grid);

  ASSERT_EQ(order.rows.size(), points.size());
  // Cell c owns the rows from start[c] up to start[c + 1], hence one entry more than cells.
  // Starting at 0, ending at the row count and never falling, these ranges cover each row once.
  ASSERT_EQ(order.start.size(), grid.cells() + 1);
  EXPECT_EQ(order.start.front(), 0u);
  EXPECT_EQ(order.start.back(), points.size());
  std::vector<bool> seen(points.size(), false);
  for (std::size_t c = 0; c < grid.cells(); ++c) {
    ASSERT_LE(order.start[c], order.start[c + 1]);
    for (std::size_t i = order.start[c]; i < order.start[c + 1]; ++i) {
      const Point& p = order.rows[i];
      ASSERT_EQ(grid.cell_of(p.x, p.z), c) << "row " << i;
      // An unfilled place holds the point (0, 0), which passes the cell check in the centre cell,
      // so its id is tested as well, and before it is used as an index.
      ASSERT_LT(p.id, points.size()) << "nothing placed at " << i;
      ASSERT_EQ(p, points[p.id]);
      ASSERT_FALSE(seen[p.id]) << "point " << p.id << " twice";
      seen[p.id] = true;
      // Stable: within a cell, the input's order.
      if (i > order.start[c]) {
        ASSERT_LT(order.rows[i - 1].id, p.id) << "row " << i;
      }
    }
  }
}

// The arena caps how many threads may work on the sort. The run with one is the measure for the
// others, and comparing ids shows even a swap of two rows at the same point.
TEST(OrderByCell, SameOrderWhateverTheThreadCount) {
  const VeinCellGrid grid(4096);
  const std::vector<Point> points = scattered(5 * kCellSortBlockRows + 7);
  Ordered one;
  tbb::task_arena(1).execute([&] { one = order_points(points, grid); });
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    Ordered many;
    tbb::task_arena(threads).execute([&] { many = order_points(points, grid); });
    EXPECT_EQ(many.start, one.start);
    EXPECT_EQ(many.rows, one.rows);
  }
}

TEST(OrderByCell, NoRowsLeaveEveryCellEmpty) {
  const VeinCellGrid grid(256);
  const Ordered order = order_points({}, grid);
  EXPECT_TRUE(order.rows.empty());
  EXPECT_EQ(order.start, std::vector<std::uint32_t>(grid.cells() + 1, 0));
}

}  // namespace
}  // namespace quillmoor
