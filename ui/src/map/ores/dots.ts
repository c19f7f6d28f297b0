// The vein dots of the Ores map: which simulated veins a drawing shows
// (thinned to at most 8,000), painted into the map's raster with the
// recorded veins over them.

import type { VeinRow } from '../../types/answers';
import { cellsOver, countIn } from '../cellGrid';
import type { Rgba } from '../layers/color';
import type { Raster } from '../layers/raster';
import { cullBounds, rgbaOf, worldBounds } from '../markers';
import type { Transform } from '../transform';
import { colorForOre } from './oreColors';
import { forEachVeinInRect, type VeinIndex } from './veinIndex';
import { hiddenFlags, indexedShown, isVeinShown, type LayerFilter, type VeinView } from './visibility';

/** At most 8,000 simulated dots per drawing: every stride-th candidate. */
export function dotStride(candidates: number): number {
  return Math.max(1, Math.ceil(candidates / 8000));
}

const oreRgba = new WeakMap<VeinIndex, Rgba[]>();

function colorsOf(index: VeinIndex): Rgba[] {
  let colors = oreRgba.get(index);
  if (colors === undefined) {
    colors = index.oreColor.map(rgbaOf);
    oreRgba.set(index, colors);
  }
  return colors;
}

export interface DotCount {
  /** Every stride-th candidate is drawn. */
  stride: number;
  /** Candidates: the veins in the radius whose ore is shown, that pass the layer filter and whose dot is in view. */
  count: number;
}

/** Which simulated veins the dots show: the candidates, thinned by the stride. */
export interface DotSelection extends DotCount {
  /** The veins drawn, ascending in query order; null when every candidate is (stride 1). */
  kept: Uint32Array | null;
}

/** The shown veins within a radius, cell by cell in query order. */
interface RadiusVeins {
  centerX: number;
  centerZ: number;
  radius: number;
  filter: LayerFilter;
  hidden: Uint8Array;
  /** The cells of the radius's bounding square: columns i0 … i0 + columns - 1, rows from j0. */
  i0: number;
  j0: number;
  columns: number;
  /** The veins of the c-th cell of the square (row by row) are veins[start[c] … start[c + 1]). */
  start: Uint32Array;
  veins: Uint32Array;
}

const radiusVeins = new WeakMap<VeinIndex, RadiusVeins>();

/**
 * The shown veins in the view's radius, held for the last centre, radius
 * and choice of ores and layer: a pan or zoom moves only the rectangle, so
 * each frame looks at the veins near the rectangle's edge alone.
 */
function veinsInRadius(index: VeinIndex, view: VeinView, hidden: Uint8Array): RadiusVeins {
  const held = radiusVeins.get(index);
  if (
    held !== undefined &&
    held.centerX === view.centerX &&
    held.centerZ === view.centerZ &&
    held.radius === view.radius &&
    held.filter === view.filter &&
    held.hidden.every((flag, k) => flag === hidden[k])
  ) {
    return held;
  }
  const { grid } = index;
  const { centerX, centerZ, radius, filter } = view;
  const square = cellsOver(grid, centerX - radius, centerZ - radius, centerX + radius, centerZ + radius);
  const { i0, i1, j0, j1 } = square;
  const columns = Math.max(0, i1 - i0 + 1);
  const rows = Math.max(0, j1 - j0 + 1);
  const start = new Uint32Array(columns * rows + 1);
  const veins = new Uint32Array(countIn(grid, square));
  let n = 0;
  for (let j = j0; j <= j1; j += 1) {
    for (let i = i0; i <= i1; i += 1) {
      const cell = j * grid.columns + i;
      for (let v = grid.start[cell]; v < grid.start[cell + 1]; v += 1) if (indexedShown(index, v, view, hidden)) veins[n++] = v;
      start[(j - j0) * columns + (i - i0) + 1] = n;
    }
  }
  const made = { centerX, centerZ, radius, filter, hidden, i0, j0, columns, start, veins: veins.subarray(0, n) };
  radiusVeins.set(index, made);
  return made;
}

/** Canvas pixels beyond each edge within which a dot counts as in view. */
const dotMargin = 10;

/**
 * Numbers the candidates in the order of the radius query and keeps every
 * stride-th one. A candidate is a shown vein in the radius whose dot lies
 * within 10 px of the canvas `t` maps onto: the legend calls the count "in
 * view" and says to zoom in for more, and so it is. At stride 1 the choice
 * does not depend on the view (every candidate is drawn wherever it falls),
 * so a pan keeps every dot; a thinned choice follows the view.
 */
export function selectDots(index: VeinIndex, view: VeinView, t: Transform): DotSelection {
  const hidden = hiddenFlags(index, view.hiddenOres);
  const { x, z, grid } = index;
  const { size } = grid;
  const left = -dotMargin;
  const top = -dotMargin;
  const right = t.width + dotMargin;
  const bottom = t.height + dotMargin;
  // The rectangle query keeps the radius query's order (cell rows, cell columns, input order).
  const x0 = Math.max(t.worldX(left), view.centerX - view.radius);
  const x1 = Math.min(t.worldX(right), view.centerX + view.radius);
  const z0 = Math.max(t.worldZ(bottom), view.centerZ - view.radius);
  const z1 = Math.min(t.worldZ(top), view.centerZ + view.radius);
  if (!(x0 <= x1 && z0 <= z1)) return { stride: 1, count: 0, kept: null };
  // Of a shown vein in the radius: is its dot in view?
  const isCandidate = (v: number) => {
    const vx = x[v];
    const vz = z[v];
    if (!(vx >= x0 && vx <= x1 && vz >= z0 && vz <= z1)) return false;
    const sx = t.screenX(vx);
    const sy = t.screenY(vz);
    return !(sx < left || sy < top || sx > right || sy > bottom);
  };
  // A cell that lies well inside the rectangle holds only candidates among
  // its veins in the radius: it is counted and thinned without a look at
  // them. Cells on the grid's edge also hold the veins beyond it, so they
  // are always looked at.
  const within = veinsInRadius(index, view, hidden);
  const margin = 1e-6;
  const wholeCell = (i: number, j: number) => {
    if (i === 0 || j === 0 || i === grid.columns - 1 || j === grid.rows - 1) return false;
    const bx0 = grid.x0 + i * size;
    const bz0 = grid.z0 + j * size;
    return bx0 > x0 + margin && bx0 + size < x1 - margin && bz0 > z0 + margin && bz0 + size < z1 - margin;
  };
  const { i0, i1, j0, j1 } = cellsOver(grid, x0, z0, x1, z1);
  const { start, veins } = within;
  // The cells met, in query order: a whole cell as -1 - its place in
  // `within`, else the end of its candidates in `edge`, which are kept so
  // they are looked at once.
  const met: number[] = [];
  const edge: number[] = [];
  let count = 0;
  for (let j = j0; j <= j1; j += 1) {
    for (let i = i0; i <= i1; i += 1) {
      const c = (j - within.j0) * within.columns + (i - within.i0);
      const from = start[c];
      const to = start[c + 1];
      if (from === to) continue;
      if (wholeCell(i, j)) {
        count += to - from;
        met.push(-1 - c);
        continue;
      }
      const before = edge.length;
      for (let k = from; k < to; k += 1) if (isCandidate(veins[k])) edge.push(veins[k]);
      count += edge.length - before;
      met.push(edge.length);
    }
  }
  const stride = dotStride(count);
  if (stride === 1) return { stride, count, kept: null };
  // Every stride-th candidate, numbered in query order from 0.
  const kept = new Uint32Array(Math.ceil(count / stride));
  let seen = 0;
  let n = 0;
  let from = 0;
  for (const mark of met) {
    if (mark < 0) {
      const c = -1 - mark;
      const to = start[c + 1];
      for (let k = start[c] + ((stride - (seen % stride)) % stride); k < to; k += stride) kept[n++] = veins[k];
      seen += to - start[c];
      continue;
    }
    for (let k = from + ((stride - (seen % stride)) % stride); k < mark; k += stride) kept[n++] = edge[k];
    seen += mark - from;
    from = mark;
  }
  return { stride, count, kept };
}

/** Do two selections draw the same dots? */
export function sameDots(a: DotSelection, b: DotSelection): boolean {
  if (a.kept === null || b.kept === null) return a.kept === b.kept;
  const ka = a.kept;
  const kb = b.kept;
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i += 1) if (ka[i] !== kb[i]) return false;
  return true;
}

/**
 * Paints the selected dots that reach into the raster's clip (and lie
 * within 10 px of the surface), in the order of the radius query. Gives the
 * count of the selection, which is made for the canvas `t` maps onto unless
 * one is given.
 */
export function paintSimulatedDots(
  raster: Raster,
  t: Transform,
  index: VeinIndex,
  view: VeinView,
  selection = selectDots(index, view, t),
): DotCount {
  const colors = colorsOf(index);
  const { x, z, kindLayer, kindOre, kindBlocks } = index;
  const bounds = cullBounds(raster, t, dotMargin, 21);
  const { left, top, right, bottom } = bounds;
  const paint = (v: number) => {
    const sx = t.screenX(x[v]);
    const sy = t.screenY(z[v]);
    if (sx < left || sy < top || sx > right || sy > bottom) return;
    const k = kindLayer[v];
    const radius = Math.max(2, Math.min(20, 1 + Math.sqrt(kindBlocks[k])));
    raster.fillCircle(sx, sy, radius, colors[kindOre[k]], (k & 1) === 1 ? 0.85 : 0.45);
  };
  if (selection.kept !== null) {
    for (const v of selection.kept) paint(v);
  } else {
    const hidden = hiddenFlags(index, view.hiddenOres);
    const area = worldBounds(t, bounds);
    forEachVeinInRect(index, area.x0, area.z0, area.x1, area.z1, (v) => {
      if (indexedShown(index, v, view, hidden)) paint(v);
    });
  }
  return { stride: selection.stride, count: selection.count };
}

const white: Rgba = { r: 255, g: 255, b: 255, a: 1 };

/** Paints the recorded veins in the radius that are shown: depleted ones as rings, the rest sized by what is left. */
export function paintTouchedVeins(raster: Raster, t: Transform, veins: readonly VeinRow[], view: VeinView): void {
  const { left, top, right, bottom } = cullBounds(raster, t, 30, 26);
  for (const vein of veins) {
    if (!isVeinShown(vein, view)) continue;
    const sx = t.screenX(vein.world_x);
    const sy = t.screenY(vein.world_z);
    if (sx < left || sy < top || sx > right || sy > bottom) continue;
    const color = rgbaOf(colorForOre(vein.ore_name));
    if (vein.remaining_blocks === 0) {
      raster.strokeCircle(sx, sy, 3, 1, color);
      continue;
    }
    const radius = Math.max(2, Math.min(24, 1 + 1.1 * Math.sqrt(vein.remaining_blocks)));
    raster.fillCircle(sx, sy, radius, color, vein.is_surface ? 1 : 0.55);
    raster.strokeCircle(sx, sy, radius, 1, white);
  }
}
