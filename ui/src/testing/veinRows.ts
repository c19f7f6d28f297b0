// Vein rows for the map tests: a recorded Iron vein unless fields say otherwise.
import type { SimulatedVeins, VeinRow } from '../types/answers';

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

/** A simulated-veins answer holding `veins`, its counters as the native side writes them. */
export function simulatedAnswer(veins: VeinRow[]): SimulatedVeins {
  const stats = {
    clusters_scanned: 0,
    clusters_accepted: 0,
    candidates_generated: 0,
    candidates_rejected_by_density: 0,
    candidates_rejected_by_dedup: 0,
    veins_accepted: veins.length,
  };
  return { veins, vein_summary: [], world_seed: 0, stats, elapsed_ms: 0 };
}
