// Vein rows for the map tests: a recorded Iron vein unless fields say otherwise.
import type { VeinRow } from '../types/answers';

export function vein(fields: Partial<VeinRow> = {}): VeinRow {
  return {
    world_x: 0,
    world_y: 0,
    world_z: 0,
    ore_name: 'Iron',
    is_surface: true,
    is_touched: false,
    total_blocks: 9,
    remaining_blocks: 9,
    min_drop: 1,
    max_drop: 3,
    ...fields,
  };
}
