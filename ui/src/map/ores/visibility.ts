// The one rule of which veins the Ores map shows and counts: the ores
// hidden, the layer filter and the radius around the chosen centre, for the
// veins of a row and for the indexed simulated veins alike.

import type { VeinRow } from '../../types/answers';
import type { VeinIndex } from './veinIndex';

export type LayerFilter = 'all' | 'surface' | 'deep';

/** What the vein layers read of the Ores map's state. */
export interface VeinView {
  centerX: number;
  centerZ: number;
  /** Metres; see `clampRadius`. */
  radius: number;
  filter: LayerFilter;
  hiddenOres: ReadonlySet<string>;
}

export const radiusRange = { min: 8, max: 1000 };

/**
 * The radius the map draws and counts with: the typed one within 8-1000 m.
 * The field does not enforce its bounds while the user types, so an emptied
 * or unreadable value counts as the smallest radius.
 */
export function clampRadius(radius: number): number {
  if (!Number.isFinite(radius)) return radiusRange.min;
  return Math.min(radiusRange.max, Math.max(radiusRange.min, radius));
}

export function passesLayerFilter(isSurface: boolean, filter: LayerFilter): boolean {
  return filter === 'all' || (filter === 'surface') === isSurface;
}

/**
 * The one rule of which veins the map shows and counts: its ore not hidden,
 * its layer passing the filter, and within the radius horizontally, the
 * bound included.
 */
export function shownAt(
  view: Pick<VeinView, 'centerX' | 'centerZ' | 'radius' | 'filter'>,
  oreHidden: boolean,
  isSurface: boolean,
  x: number,
  z: number,
): boolean {
  if (oreHidden || !passesLayerFilter(isSurface, view.filter)) return false;
  const dx = x - view.centerX;
  const dz = z - view.centerZ;
  return dx * dx + dz * dz <= view.radius * view.radius;
}

/** Is a row's vein shown: `shownAt` with its ore hidden when `hiddenOres` holds it (none by default). */
export function isVeinShown(
  vein: Pick<VeinRow, 'ore_name' | 'is_surface' | 'world_x' | 'world_z'>,
  view: Pick<VeinView, 'centerX' | 'centerZ' | 'radius' | 'filter'> & { hiddenOres?: ReadonlySet<string> },
): boolean {
  return shownAt(view, view.hiddenOres?.has(vein.ore_name) ?? false, vein.is_surface, vein.world_x, vein.world_z);
}

/** Per ore of the index: is it hidden? Computed once per drawing. */
export function hiddenFlags(index: VeinIndex, hiddenOres: ReadonlySet<string>): Uint8Array {
  return Uint8Array.from(index.oreNames, (name) => (hiddenOres.has(name) ? 1 : 0));
}

/** Is indexed vein v shown in `view`, its ores hidden as `hidden` flags them. */
export function indexedShown(index: VeinIndex, v: number, view: VeinView, hidden: Uint8Array): boolean {
  const k = index.kindLayer[v];
  return shownAt(view, hidden[index.kindOre[k]] === 1, (k & 1) === 1, index.x[v], index.z[v]);
}
