/*
 * Builds a top-down map of the highest terrain voxel in each square cell.
 * heightmap_columns_parallel gives every vertical column of clusters to a parallel task, which
 * fetches the column's clusters from the top down and lets scan_column_node lower each octree onto
 * a private grid. build_heightmap then copies the column grids into one row-major map of the whole
 * world. The tasks share only a stop flag and, behind a mutex, the first error, and one failed
 * cluster fails the whole map.
 */
#include "stationeers/terrain/heightmap.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace stationeers {

namespace {

// Upper children first, so higher terrain is written before the lower nodes
// are tested against it.
constexpr unsigned kChildOrder[8] = {2, 3, 6, 7, 0, 1, 4, 5};

// The cell range a node's footprint touches, in signed arithmetic: with a step
// above 1024 a column has no cells at all, and the range comes out empty.
struct CellRange {
  // Both ends are inclusive.
  std::int64_t x_first, x_last, z_first, z_last;
  bool empty() const { return x_first > x_last || z_first > z_last; }
};

// Runs before any division by the step, which a step of 0 would break.
void check_step(std::uint32_t step_meters) {
  if (step_meters < 1) throw std::invalid_argument("step_meters must be >= 1");
}

// Corners are relative to the column. With step 4, a node at x0 = 6 with edge 4 covers voxels 6 to
// 9 and so cells 1 to 2.
CellRange footprint(std::int64_t x0, std::int64_t z0, std::int64_t edge, std::int64_t cells, std::int64_t step) {
  return {std::max<std::int64_t>(0, x0 / step), std::min(cells - 1, (x0 + edge - 1) / step),
          std::max<std::int64_t>(0, z0 / step), std::min(cells - 1, (z0 + edge - 1) / step)};
}

}  // namespace

void scan_column_node(const ClusterNode& node, std::uint32_t column_x0, std::uint32_t column_z0,
                      std::uint32_t cells_per_axis, std::uint32_t step_meters, std::vector<std::int32_t>& grid) {
  // A parent's type is the OR of its children's, so type 0 rules out the whole subtree.
  if (node.nodeType() == 0) return;
  const std::int64_t edge = node.edge();
  if (edge == 0) return;
  const std::int64_t cells = cells_per_axis;
  const CellRange range =
      footprint(std::int64_t{node.x0()} - column_x0, std::int64_t{node.z0()} - column_z0, edge, cells, step_meters);
  if (range.empty()) return;
  // The highest voxel inside the node, not the one above it: y0 = 64 with edge 32 gives 95.
  const auto top = static_cast<std::int32_t>(std::int64_t{node.y0()} + edge - 1);
  auto cell = [&](std::int64_t x, std::int64_t z) -> std::int32_t& {
    return grid[static_cast<std::size_t>(z * cells + x)];
  };

  // A node of one voxel is as far as the terrain goes: deeper levels (only a
  // malformed file has them) are covered by its type, the OR of theirs.
  if (node.is_leaf() || edge == 1) {
    for (std::int64_t z = range.z_first; z <= range.z_last; ++z) {
      for (std::int64_t x = range.x_first; x <= range.x_last; ++x) cell(x, z) = std::max(cell(x, z), top);
    }
    return;
  }
  // This exit pays off because higher terrain is written first. It reads four cells whatever the
  // node's size.
  if (cell(range.x_first, range.z_first) > top && cell(range.x_last, range.z_first) > top &&
      cell(range.x_first, range.z_last) > top && cell(range.x_last, range.z_last) > top) {
    return;
  }
  for (unsigned index : kChildOrder) {
    scan_column_node(node.child(index), column_x0, column_z0, cells_per_axis, step_meters, grid);
  }
}

Result<std::vector<std::vector<std::int32_t>>, MasterClusterError> heightmap_columns_parallel(
    const MasterClusterStore& store, std::uint32_t step_meters) {
  check_step(step_meters);
  const std::uint32_t n = store.per_axis();
  // Rounds down, so voxels past the last whole cell of a cluster are left out when the step does
  // not divide its edge.
  const std::uint32_t cells = kClusterEdge / step_meters;
  std::vector<std::vector<std::int32_t>> columns(std::size_t{n} * n);
  std::atomic<bool> stop{false};
  std::mutex first_error_mutex;
  std::optional<MasterClusterError> first_error;

  auto scan_column = [&](std::size_t c) {
    // Columns are numbered row by row: with n = 4, column 6 is x 2, z 1.
    const std::uint32_t x_cluster = static_cast<std::uint32_t>(c) % n;
    const std::uint32_t z_cluster = static_cast<std::uint32_t>(c) / n;
    std::vector<std::int32_t> grid(std::size_t{cells} * cells, kNoHeight);
    // Tests before decrementing, so the unsigned counter runs from n - 1 to 0 inclusive.
    for (std::uint32_t y_cluster = n; y_cluster-- > 0;) {
      const std::uint32_t index =
          master_cluster_index(x_cluster * kClusterEdge, y_cluster * kClusterEdge, z_cluster * kClusterEdge);
      if (!store.is_present(index)) continue;
      auto root = master_cluster_get(store, index);
      if (!root) {
        {
          std::lock_guard lock(first_error_mutex);
          if (!first_error) first_error = std::move(root).error();
        }
        // Relaxed order is enough: the flag only saves work, and the error is read after the
        // parallel loop has finished.
        stop.store(true, std::memory_order_relaxed);
        return;
      }
      scan_column_node(*root, x_cluster * kClusterEdge, z_cluster * kClusterEdge, cells, step_meters, grid);
    }
    // Each task writes only its own element of a vector that no longer resizes, so no lock is
    // needed.
    columns[c] = std::move(grid);
  };

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, columns.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t c = range.begin(); c != range.end(); ++c) {
                        if (stop.load(std::memory_order_relaxed)) return;
                        scan_column(c);
                      }
                    });
  if (first_error) return unexpected(std::move(*first_error));
  return columns;
}

Result<Heightmap, MasterClusterError> build_heightmap(const MasterClusterStore& store, std::uint32_t step_meters) {
  check_step(step_meters);
  auto columns = heightmap_columns_parallel(store, step_meters);
  if (!columns) return unexpected(std::move(columns).error());

  const std::uint32_t n = store.per_axis();
  const std::size_t cells = kClusterEdge / step_meters;
  Heightmap map;
  // A column's cell count is rounded down, so n columns never reach past this width and the copy
  // below stays in bounds.
  map.width = store.world_size() / step_meters;
  map.height = map.width;
  const auto half = static_cast<double>(store.world_size() / 2);
  map.world_origin_x = -half;
  map.world_origin_z = -half;
  map.cell_meters = static_cast<double>(step_meters);
  map.heights.assign(std::size_t{map.width} * map.height, kNoHeight);

  for (std::size_t c = 0; c < columns->size(); ++c) {
    const std::vector<std::int32_t>& grid = (*columns)[c];
    // With n = 4 and 256 cells per column, column 6 starts at row 256, column 512.
    const std::size_t row0 = (c / n) * cells;
    const std::size_t col0 = (c % n) * cells;
    for (std::size_t j = 0; j < cells; ++j) {
      for (std::size_t k = 0; k < cells; ++k) {
        const std::int32_t value = grid[j * cells + k];
        if (value != kNoHeight) map.heights[(row0 + j) * map.width + col0 + k] = value;
      }
    }
  }
  return map;
}

}  // namespace stationeers
