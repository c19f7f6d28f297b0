// The vein under the cursor on the Ores map, and an indexed vein as the row
// its hover card reads.

import type { VeinRow } from '../../types/answers';
import type { Transform } from '../transform';
import { forEachVeinInRadius, type VeinIndex } from './veinIndex';
import { hiddenFlags, indexedShown, isVeinShown, type VeinView } from './visibility';

/** Indexed vein v as a row of the JSON answer: the hover card reads it. */
export function simulatedVeinRow(index: VeinIndex, v: number): VeinRow {
  const k = index.kindLayer[v];
  return {
    ore_name: index.oreNames[index.kindOre[k]],
    world_x: index.x[v],
    world_y: index.y[v],
    world_z: index.z[v],
    remaining_blocks: index.kindBlocks[k],
    total_blocks: index.kindBlocks[k],
    is_surface: (k & 1) === 1,
    is_touched: false,
    min_drop: index.kindMin[k],
    max_drop: index.kindMax[k],
  };
}

/** Squared pixels: a vein is hit closer than 12 px from the cursor. */
const hitDistance2 = 144;

/**
 * The vein under canvas point (sx, sy): the nearest shown vein in the radius
 * closer than 12 px. Simulated veins are examined first, so a recorded vein
 * replaces one only when strictly nearer; every simulated vein counts,
 * whether or not the stride drew its dot.
 */
export function veinAt(
  sx: number,
  sy: number,
  t: Transform,
  view: VeinView,
  index: VeinIndex | null,
  touched: readonly VeinRow[] | null,
): VeinRow | null {
  let best: VeinRow | null = null;
  let bestD = Infinity;
  if (index !== null) {
    const hidden = hiddenFlags(index, view.hiddenOres);
    let bestV = -1;
    const [wx, wz] = t.screenToWorld(sx, sy);
    forEachVeinInRadius(index, wx, wz, 12 * t.m, (v) => {
      const dx = t.screenX(index.x[v]) - sx;
      const dy = t.screenY(index.z[v]) - sy;
      const d = dx * dx + dy * dy;
      if (d >= bestD || d >= hitDistance2 || !indexedShown(index, v, view, hidden)) return;
      bestV = v;
      bestD = d;
    });
    if (bestV >= 0) best = simulatedVeinRow(index, bestV);
  }
  if (touched !== null) {
    for (const vein of touched) {
      if (!isVeinShown(vein, view)) continue;
      const dx = t.screenX(vein.world_x) - sx;
      const dy = t.screenY(vein.world_z) - sy;
      const d = dx * dx + dy * dy;
      if (d < bestD && d < hitDistance2) {
        best = vein;
        bestD = d;
      }
    }
  }
  return best;
}
