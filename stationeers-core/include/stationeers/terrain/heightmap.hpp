#pragma once

// A square grid over the whole base terrain whose cells hold the height of the
// highest solid voxel inside them, for the terrain map.

#include <cstdint>
#include <limits>
#include <vector>

#include "stationeers/result.hpp"
#include "stationeers/terrain/master_cluster.hpp"

namespace stationeers {

// A cell without data.
inline constexpr std::int32_t kNoHeight = std::numeric_limits<std::int32_t>::min();

struct Heightmap {
  // Row-major: row = z cell, column = x cell; kNoHeight where nothing is solid.
  std::vector<std::int32_t> heights;
  double world_origin_x = 0;  // world x of the grid's lowest x edge: -(world_size / 2)
  double world_origin_z = 0;
  double cell_meters = 0;
  std::uint32_t width = 0;  // world_size / step_meters
  std::uint32_t height = 0;
};

// One pool task per column of clusters, each cluster from the top down; a
// node is solid when its type is not 0. Throws std::invalid_argument with
// "step_meters must be >= 1" for a step of 0, which no caller passes. The error
// is that of the first cluster that failed to load.
Result<Heightmap, MasterClusterError> build_heightmap(const MasterClusterStore& store, std::uint32_t step_meters);

// The grids of the columns of clusters, A x A cells each (A = 1024 / step,
// index = z cell * A + x cell), in column order (x cluster = c mod n, z
// cluster = c / n), or the first error.
Result<std::vector<std::vector<std::int32_t>>, MasterClusterError> heightmap_columns_parallel(
    const MasterClusterStore& store, std::uint32_t step_meters);

// Raises the cells of one column grid for `node` and its subtree: a leaf
// lifts the cells its footprint touches to its top; an inner node below four
// higher corner cells is skipped with its subtree. `node`'s x and z are taken
// relative to the column's lower corner (column_x0, column_z0).
void scan_column_node(const ClusterNode& node, std::uint32_t column_x0, std::uint32_t column_z0,
                      std::uint32_t cells_per_axis, std::uint32_t step_meters, std::vector<std::int32_t>& grid);

}  // namespace stationeers
