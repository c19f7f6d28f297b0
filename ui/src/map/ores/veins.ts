// The ore veins on the Ores map: ore colours, ore estimates, the visibility
// rules, a 64 m grid over the simulated veins, the two vein layers and the
// hover hit test.

import type { SimulatedVeins, VeinColumns, VeinKind, VeinRow } from '../../types/answers';
import { CellSort, cellsOver, countIn, type CellRange, type CellStarts } from '../cellGrid';
import type { Rgba } from '../layers/color';
import { cullBounds, rgbaOf, worldBounds } from '../markers';
import type { Raster } from '../layers/raster';
import type { Transform } from '../transform';

const oreColors: Readonly<Record<string, string>> = {
  Iron: 'rgb(150, 90, 200)',
  Coal: 'rgb(51, 51, 56)',
  Copper: 'rgb(217, 128, 51)',
  Gold: 'rgb(255, 214, 26)',
  Silver: 'rgb(217, 219, 235)',
  Cobalt: 'rgb(46, 102, 242)',
  Lead: 'rgb(117, 117, 140)',
  Nickel: 'rgb(140, 95, 60)',
  Uranium: 'rgb(77, 242, 77)',
  Silicon: 'rgb(140, 200, 240)',
  Volatiles: 'rgb(255, 77, 51)',
  Oxite: 'rgb(102, 217, 242)',
  Ice: 'rgb(166, 217, 255)',
  Nitrice: 'rgb(115, 242, 217)',
  Stone: 'rgb(136, 136, 136)',
  GeyserHydrogen: 'rgb(255, 102, 204)',
};

/** 32-bit FNV-1a over the UTF-16 code units of `name`, from 0xCBF29CE4. */
export function oreHash(name: string): number {
  let h = 0xcbf29ce4;
  for (let i = 0; i < name.length; i += 1) h = Math.imul(h ^ name.charCodeAt(i), 16777619) >>> 0;
  return h >>> 0;
}

/** The colour of an ore: its fixed one, else a hue from the name's hash. */
export function colorForOre(name: string): string {
  if (Object.hasOwn(oreColors, name)) return oreColors[name];
  return `hsl(${oreHash(name) % 360}deg, 70%, 60%)`;
}

/** Ore per mined block. */
export interface DropEstimate {
  low: number;
  high: number;
  mean: number;
}

/** The ore a block gives: the largest drop counts as max - 1, never below min. */
export function dropEstimate(min: number, max: number, miningYield: number): DropEstimate {
  const top = Math.max(min, max - 1);
  const low = Math.max(min, min * miningYield);
  const high = Math.max(min, top * miningYield);
  return { low, high, mean: (low + high) * 0.5 };
}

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

/** A column of numbers the index reads in place. */
type NumberColumn = Int16Array | Int32Array | Float64Array;

/**
 * The simulated veins in the order of their 64 m cells, read in place from
 * the columns they arrived in: vein v is kinds[kindLayer[v] >>> 1] at (x[v],
 * y[v], z[v]), a surface vein when kindLayer[v] is odd, and the veins of cell
 * c are v = grid.start[c] … grid.start[c + 1] - 1.
 */
export interface VeinIndex {
  n: number;
  x: NumberColumn;
  y: NumberColumn;
  z: NumberColumn;
  kindLayer: Uint8Array | Uint16Array | Uint32Array;
  grid: CellStarts;
  /** Per kind and layer (a vein's `kindLayer`): its kind's ore, blocks (at most 65535) and drops. */
  kindOre: Uint16Array;
  kindBlocks: Uint16Array;
  kindMin: Uint32Array;
  kindMax: Uint32Array;
  /** Ores in the order of their first kind. */
  oreNames: string[];
  oreColor: string[];
  /** Drops of the first kind of each ore. */
  oreMin: Uint16Array;
  oreMax: Uint16Array;
  /**
   * Per cell, ore and layer (0 deep, 1 surface), at (cell × ores + ore) × 2
   * + layer: how many veins the cell holds and their remaining blocks,
   * counted when a tally first needs the cell (`tallied`).
   */
  cellVeins: Uint32Array;
  cellBlocks: Float64Array;
  tallied: Uint8Array;
}

/** The cell size of the grid the page builds itself, for answers given as rows. */
const rowsCellSize = 64;

/** What an index reads: columns in cell order and the grid's cell starts. */
interface CellOrderedColumns {
  length: number;
  x: NumberColumn;
  y: NumberColumn;
  z: NumberColumn;
  kindLayer: Uint8Array | Uint16Array | Uint32Array;
  kinds: readonly VeinKind[];
  grid: CellStarts;
}

/** The wire's columns as the index reads them: already in cell order, their grid from the answer. */
function cellOrderedOf(columns: VeinColumns): CellOrderedColumns {
  const origin = -columns.worldSize / 2;
  const grid = { x0: origin, z0: origin, size: columns.cellMeters, columns: columns.gridColumns, rows: columns.gridColumns, start: columns.cellStart };
  return { ...columns, grid };
}

/**
 * Rows of a JSON answer in cell order, as the native side orders its
 * columns; rows alike in all but their place share a kind. Only answers
 * given as rows (the page's own tests) are sorted here.
 */
function cellOrderedRows(veins: readonly VeinRow[], worldSize: number): CellOrderedColumns {
  const n = veins.length;
  const origin = -worldSize / 2;
  const columns = Math.max(1, Math.ceil(worldSize / rowsCellSize));
  const sort = new CellSort({ x0: origin, z0: origin, size: rowsCellSize, columns, rows: columns }, n);
  for (const v of veins) sort.count(v.world_x, v.world_z);
  for (let i = 0; i < n; i += 1) sort.place(i);
  const kinds: VeinKind[] = [];
  const kindOf = new Map<string, number>();
  const kindLayer = new Uint32Array(n);
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  const z = new Float64Array(n);
  // Kinds in the order of their first row, as the native side makes them.
  const kindOfRow = veins.map((v) => {
    const key = `${v.ore_name}\u0000${v.remaining_blocks}\u0000${v.min_drop}\u0000${v.max_drop}`;
    let k = kindOf.get(key);
    if (k === undefined) {
      k = kinds.length;
      kindOf.set(key, k);
      kinds.push({ ore_name: v.ore_name, max_size: v.remaining_blocks, min_drop: v.min_drop, max_drop: v.max_drop });
    }
    return k;
  });
  const { entries, start } = sort.grid;
  for (let k = 0; k < n; k += 1) {
    const v = veins[entries[k]];
    x[k] = v.world_x;
    y[k] = v.world_y;
    z[k] = v.world_z;
    kindLayer[k] = kindOfRow[entries[k]] * 2 + (v.is_surface ? 1 : 0);
  }
  const { x0, z0, size, rows } = sort.grid;
  return { length: n, x, y, z, kindLayer, kinds, grid: { x0, z0, size, columns, rows, start } };
}

/** The index over cell-ordered columns, read in place: only the per-kind and per-ore tables are made. */
function indexOf(columns: CellOrderedColumns): VeinIndex {
  const { kinds, grid } = columns;
  // Ores in the order of their first kind, with that kind's drops.
  const oreNames: string[] = [];
  const ids = new Map<string, number>();
  const mins: number[] = [];
  const maxs: number[] = [];
  for (const kind of kinds) {
    if (ids.has(kind.ore_name)) continue;
    ids.set(kind.ore_name, oreNames.length);
    oreNames.push(kind.ore_name);
    mins.push(kind.min_drop);
    maxs.push(kind.max_drop);
  }
  // Each kind's value twice, for its deep and its surface veins.
  const perLayer = (value: (kind: VeinKind) => number) => kinds.flatMap((kind) => [value(kind), value(kind)]);
  const cells = grid.columns * grid.rows;
  const slots = cells * oreNames.length * 2;
  return {
    n: columns.length,
    x: columns.x,
    y: columns.y,
    z: columns.z,
    kindLayer: columns.kindLayer,
    grid,
    kindOre: Uint16Array.from(perLayer((kind) => ids.get(kind.ore_name)!)),
    kindBlocks: Uint16Array.from(perLayer((kind) => Math.min(65535, kind.max_size))),
    kindMin: Uint32Array.from(perLayer((kind) => kind.min_drop)),
    kindMax: Uint32Array.from(perLayer((kind) => kind.max_drop)),
    oreNames,
    oreColor: oreNames.map(colorForOre),
    oreMin: Uint16Array.from(mins),
    oreMax: Uint16Array.from(maxs),
    cellVeins: new Uint32Array(slots),
    cellBlocks: new Float64Array(slots),
    tallied: new Uint8Array(cells),
  };
}

/** The index of rows of the JSON answer over a world of `worldSize` metres. */
export function buildVeinIndex(veins: readonly VeinRow[], worldSize: number): VeinIndex {
  return indexOf(cellOrderedRows(veins, worldSize));
}

/** The index of the wire's columns, which carry their own grid. */
export function columnIndex(columns: VeinColumns): VeinIndex {
  return indexOf(cellOrderedOf(columns));
}

/** The one cache of indexes: per answer, and for rows per world size too. */
const indexes = new WeakMap<SimulatedVeins, { worldSize: number; index: VeinIndex }>();

/**
 * The index of `simulated`, made once per answer; null without veins.
 * Columns carry the grid they were ordered in, so `worldSize` only places
 * the cells of an answer given as rows.
 */
export function veinIndexFor(simulated: SimulatedVeins | null, worldSize: number): VeinIndex | null {
  if (simulated === null || simulated.veins.length === 0) return null;
  const veins = simulated.veins;
  const held = indexes.get(simulated);
  if (held !== undefined && (!Array.isArray(veins) || held.worldSize === worldSize)) return held.index;
  const index = Array.isArray(veins) ? buildVeinIndex(veins, worldSize) : columnIndex(veins);
  indexes.set(simulated, { worldSize, index });
  return index;
}

/** Calls `visit` with every vein of the cells of `range`, in their order (by cell rows, then cell columns). */
function forEachVeinIn(index: VeinIndex, range: CellRange, visit: (v: number) => void): void {
  const { start, columns } = index.grid;
  const { i0, i1, j0, j1 } = range;
  if (!(i0 <= i1)) return;
  for (let j = j0; j <= j1; j += 1) {
    const to = start[j * columns + i1 + 1];
    for (let v = start[j * columns + i0]; v < to; v += 1) visit(v);
  }
}

/**
 * Calls `visit` with every indexed vein within `r` metres of (x, z), by cell
 * rows, then cell columns, then input order.
 */
export function forEachVeinInRadius(index: VeinIndex, x: number, z: number, r: number, visit: (i: number) => void): void {
  const r2 = r * r;
  const xs = index.x;
  const zs = index.z;
  forEachVeinIn(index, cellsOver(index.grid, x - r, z - r, x + r, z + r), (v) => {
    const dx = xs[v] - x;
    const dz = zs[v] - z;
    if (dx * dx + dz * dz <= r2) visit(v);
  });
}

/** Counts cell `cell`'s veins per ore and layer, once. */
function tallyCell(index: VeinIndex, cell: number): void {
  if (index.tallied[cell] === 1) return;
  const { grid, kindLayer, kindOre, kindBlocks, cellVeins, cellBlocks } = index;
  const ores = index.oreNames.length;
  for (let v = grid.start[cell]; v < grid.start[cell + 1]; v += 1) {
    const k = kindLayer[v];
    const slot = (cell * ores + kindOre[k]) * 2 + (k & 1);
    cellVeins[slot] += 1;
    cellBlocks[slot] += kindBlocks[k];
  }
  index.tallied[cell] = 1;
}

/** Per ore of an index: the veins in a radius and their remaining blocks. */
export interface OreTally {
  veins: Float64Array;
  blocks: Float64Array;
}

/**
 * Per ore, the indexed veins within `r` metres of (x, z) that pass the layer
 * filter, and their remaining blocks. A cell wholly inside the radius is
 * taken from its summary; only cells across the radius's edge, and those on
 * the grid's edge (which also hold the veins beyond it), are walked.
 */
export function tallyInRadius(index: VeinIndex, x: number, z: number, r: number, filter: LayerFilter): OreTally {
  const { grid, cellVeins, cellBlocks, kindLayer, kindOre, kindBlocks } = index;
  const { x0, z0, size, columns } = grid;
  const ores = index.oreNames.length;
  const veins = new Float64Array(ores);
  const blocks = new Float64Array(ores);
  const { i0, i1, j0, j1 } = cellsOver(grid, x - r, z - r, x + r, z + r);
  const r2 = r * r;
  const xs = index.x;
  const zs = index.z;
  const deep = filter !== 'surface';
  const surface = filter !== 'deep';
  const area = { centerX: x, centerZ: z, radius: r, filter };
  for (let j = j0; j <= j1; j += 1) {
    for (let i = i0; i <= i1; i += 1) {
      const cell = j * columns + i;
      const bx0 = x0 + i * size;
      const bz0 = z0 + j * size;
      const fx = Math.max(Math.abs(bx0 - x), Math.abs(bx0 + size - x));
      const fz = Math.max(Math.abs(bz0 - z), Math.abs(bz0 + size - z));
      const inner = i > 0 && j > 0 && i < columns - 1 && j < grid.rows - 1;
      if (inner && fx * fx + fz * fz < r2 * (1 - 1e-9)) {
        tallyCell(index, cell);
        const base = cell * ores * 2;
        for (let k = 0; k < ores; k += 1) {
          if (deep) {
            veins[k] += cellVeins[base + 2 * k];
            blocks[k] += cellBlocks[base + 2 * k];
          }
          if (surface) {
            veins[k] += cellVeins[base + 2 * k + 1];
            blocks[k] += cellBlocks[base + 2 * k + 1];
          }
        }
        continue;
      }
      // Off the grid's edge, a cell whose nearest point lies beyond the radius holds none of them.
      const nx = Math.min(Math.max(x, bx0), bx0 + size) - x;
      const nz = Math.min(Math.max(z, bz0), bz0 + size) - z;
      if (inner && nx * nx + nz * nz > r2 * (1 + 1e-9) + 1e-6) continue;
      for (let v = grid.start[cell]; v < grid.start[cell + 1]; v += 1) {
        const k = kindLayer[v];
        if (!shownAt(area, false, (k & 1) === 1, xs[v], zs[v])) continue;
        const ore = kindOre[k];
        veins[ore] += 1;
        blocks[ore] += kindBlocks[k];
      }
    }
  }
  return { veins, blocks };
}

/** At most 8,000 simulated dots per drawing: every stride-th candidate. */
export function dotStride(candidates: number): number {
  return Math.max(1, Math.ceil(candidates / 8000));
}

/** Per ore of the index: is it hidden? Computed once per drawing. */
function hiddenFlags(index: VeinIndex, hiddenOres: ReadonlySet<string>): Uint8Array {
  return Uint8Array.from(index.oreNames, (name) => (hiddenOres.has(name) ? 1 : 0));
}

/** Is indexed vein v shown in `view`, its ores hidden as `hidden` flags them. */
function indexedShown(index: VeinIndex, v: number, view: VeinView, hidden: Uint8Array): boolean {
  const k = index.kindLayer[v];
  return shownAt(view, hidden[index.kindOre[k]] === 1, (k & 1) === 1, index.x[v], index.z[v]);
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

/** Calls `visit` with every indexed vein in the world rectangle [x0, x1] × [z0, z1], in the order of the radius query. */
export function forEachVeinInRect(index: VeinIndex, x0: number, z0: number, x1: number, z1: number, visit: (i: number) => void): void {
  forEachVeinIn(index, cellsOver(index.grid, x0, z0, x1, z1), (v) => {
    const x = index.x[v];
    const z = index.z[v];
    if (x >= x0 && x <= x1 && z >= z0 && z <= z1) visit(v);
  });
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
