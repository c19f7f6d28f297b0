#pragma once

// The ore veins the game would place in the loaded save's world that the
// save's terrain has not recorded: the vein placement replayed over the whole
// world on the base terrain of the terrain map.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/command_result.hpp"

namespace quillmoor {

class AppState;

// Needs the base terrain that cmd_get_terrain_snapshot keeps. Fills the
// summary, vein rule, save terrain and simulated vein caches it finds empty,
// and keeps each one filled even when a later step fails.
CommandResult cmd_get_simulated_veins(AppState& state);

// The same answer for the program's own page, with the rows as columns: a
// whole world's veins are some 400 MB as JSON rows and 7 bytes a vein here.
// Fails exactly as cmd_get_simulated_veins does. Little-endian:
//   "QMVC", u32 version (3), u32 rows n, u32 world size, u32 width w (2 when
//   every coordinate fits in 16 bits, else 4), u32 m, u32 cell metres (64),
//   u32 grid columns g, u32 kind width k (1 when there are at most 128 kinds,
//   2 when at most 32768, else 4);
//   m bytes of JSON (padded with spaces to a multiple of 4): {"kinds": [{ore_name,
//     max_size, min_drop, max_drop}...], then vein_summary, world_seed, stats
//     and elapsed_ms as in the JSON answer};
//   u32 cell start[g * g + 1]: the rows of cell c (VeinCellGrid) are rows
//     start[c] ... start[c + 1]);
//   the columns of the n rows, cell by cell and within a cell in the JSON
//   answer's order: signed world_x, world_y, world_z of w bytes each, then
//   unsigned kind * 2 + is_surface of k bytes (kind an index into kinds).
// A row's ore_name, min_drop and max_drop are its kind's, total_blocks and
// remaining_blocks its kind's max_size, is_touched false.
CommandResult cmd_get_simulated_vein_columns(AppState& state);

// Where the parts of a columns answer after the first start, for the page to
// read it in parts: the first part is the header, the JSON and the cell
// starts, then each column, cut into pieces of kColumnsPartBytes at most (a
// multiple of the value's width) when longer. Empty when `columns` is no
// columns answer.
std::vector<std::size_t> simulated_vein_column_parts(std::string_view columns);

// The web view holds a part twice over while it reaches the page, which
// copies it into place and lets it go: parts of 2 MiB held 3 MB more of the
// web process when the map first drew a real world, and were no faster;
// parts of 512 KiB held no less.
inline constexpr std::size_t kColumnsPartBytes = std::size_t{1} << 20;

inline constexpr std::string_view kColumnsMagic = "QMVC";
inline constexpr std::uint32_t kColumnsVersion = 3;
inline constexpr std::size_t kColumnsHeaderBytes = 36;

// Whole milliseconds from `start` to `end`, the fraction dropped: 0 when `end`
// is earlier, and at most 4294967295 rather than wrapping round to a small time.
std::uint32_t elapsed_milliseconds(std::chrono::steady_clock::time_point start,
                                   std::chrono::steady_clock::time_point end);

}  // namespace quillmoor
