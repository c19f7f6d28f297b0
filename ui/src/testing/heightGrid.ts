// Height grids for tests of the terrain, written as rows of heights.

import { noData } from '../map/terrain/heights';
import type { SnapshotHeightmap } from '../types/answers';

/** A heightmap of rows given bottom (lowest Z) first, from (0, 0), its range that of the heights with data. */
export function heightGrid(rows: number[][], cell: number): SnapshotHeightmap {
  const heights = rows.flat();
  const present = heights.filter((h) => h !== noData);
  return {
    world_origin_x: 0,
    world_origin_z: 0,
    width: rows[0].length,
    height: rows.length,
    cell_meters: cell,
    min_y: present.length ? Math.min(...present) : 0,
    max_y: present.length ? Math.max(...present) : 0,
    heights,
  };
}
