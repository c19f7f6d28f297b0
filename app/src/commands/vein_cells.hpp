#pragma once

// The grid of square cells the page's Ores map keeps its simulated veins in,
// and the stable counting sort that puts rows into its order, so the page
// reads the columns straight into its index instead of sorting millions of
// veins on its main thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace quillmoor {

inline constexpr std::uint32_t kVeinCellMeters = 64;

// Cells of kVeinCellMeters from (-world_size / 2, -world_size / 2), numbered
// row by row: cell (i, j) covers x from origin + 64 i and z from origin + 64 j
// and is number j * columns + i. A point beyond the grid counts in its edge
// cell, so every point has one.
class VeinCellGrid {
 public:
  explicit VeinCellGrid(std::uint32_t world_size)
      : origin_(-static_cast<double>(world_size) / 2),
        columns_(std::max<std::uint32_t>(1, (world_size + kVeinCellMeters - 1) / kVeinCellMeters)) {}

  std::uint32_t columns() const { return columns_; }
  std::size_t cells() const { return std::size_t{columns_} * columns_; }

  // The page works in doubles and truncates towards zero; the same here, so
  // a vein on a cell's edge falls in the same cell on both sides.
  std::size_t cell_of(std::int32_t x, std::int32_t z) const {
    return std::size_t{axis(z)} * columns_ + axis(x);
  }

 private:
  std::uint32_t axis(std::int32_t v) const {
    const double at = std::trunc((static_cast<double>(v) - origin_) / kVeinCellMeters);
    return static_cast<std::uint32_t>(std::clamp(at, 0.0, static_cast<double>(columns_ - 1)));
  }

  double origin_;
  std::uint32_t columns_;
};

// Where rows go in the grid's cell order, and where each cell's rows begin:
// row i goes to place[i], and the rows of cell c are placed at
// start[c] ... start[c + 1] - 1. The rows themselves are not copied: the
// columns written from them are scattered to their places.
struct CellOrder {
  std::vector<std::uint32_t> start;  // cells + 1 entries
  std::vector<std::uint32_t> place;  // one per row
};

// Rows a block of the sort counts and places on its own. Fixed, not taken
// from the thread count, so the result is the same however many threads run.
inline constexpr std::size_t kCellSortBlockRows = std::size_t{1} << 16;

// A stable counting sort of `rows` (at most 2^32 - 1 of them) into the cells
// of `grid`, the cell of a row being grid.cell_of(x(row), z(row)): rows of
// one cell keep their order. Counted and placed in parallel by blocks of
// rows; each block places its rows after those of the earlier blocks.
template <class Row, class X, class Z>
CellOrder order_by_cell(const std::vector<Row>& rows, const VeinCellGrid& grid, X x, Z z) {
  const std::size_t n = rows.size();
  const std::size_t cells = grid.cells();
  const std::size_t blocks = (n + kCellSortBlockRows - 1) / kCellSortBlockRows;
  const auto block_rows = [n](std::size_t b) {
    return tbb::blocked_range<std::size_t>(b * kCellSortBlockRows, std::min(n, (b + 1) * kCellSortBlockRows));
  };
  const auto cell_of = [&](const Row& row) { return grid.cell_of(x(row), z(row)); };

  // Block b's count of cell c, at b * cells + c; then, in place, where its
  // next row of that cell goes.
  std::vector<std::uint32_t> next(blocks * cells, 0);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    std::uint32_t* counts = next.data() + b * cells;
    const auto range = block_rows(b);
    for (std::size_t i = range.begin(); i != range.end(); ++i) counts[cell_of(rows[i])] += 1;
  });

  CellOrder order;
  order.start.resize(cells + 1);
  std::uint32_t placed = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    order.start[c] = placed;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::uint32_t count = next[b * cells + c];
      next[b * cells + c] = placed;
      placed += count;
    }
  }
  order.start[cells] = placed;

  order.place.resize(n);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    std::uint32_t* at = next.data() + b * cells;
    const auto range = block_rows(b);
    for (std::size_t i = range.begin(); i != range.end(); ++i) order.place[i] = at[cell_of(rows[i])]++;
  });
  return order;
}

}  // namespace quillmoor
