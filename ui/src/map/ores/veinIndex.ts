// The simulated veins indexed by a 64 m grid of cells, read in place from
// the columns they arrive in, with the queries of a radius and a rectangle
// and the per-ore tally of a radius.

import type { SimulatedVeins, VeinColumns, VeinKind } from '../../types/answers';
import { cellsOver, type CellRange, type CellStarts } from '../cellGrid';
import { colorForOre } from './oreColors';
import { shownAt, type LayerFilter } from './visibility';

/** A column of numbers the index reads in place. */
type NumberColumn = Int16Array | Int32Array;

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

/** The index of the wire's columns, read in place: they carry their own grid; only the per-kind and per-ore tables are made. */
export function columnIndex(columns: VeinColumns): VeinIndex {
  const { kinds } = columns;
  const origin = -columns.worldSize / 2;
  const grid = { x0: origin, z0: origin, size: columns.cellMeters, columns: columns.gridColumns, rows: columns.gridColumns, start: columns.cellStart };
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

/** The one cache of indexes, per answer. */
const indexes = new WeakMap<SimulatedVeins, VeinIndex>();

/** The index of `simulated`, made once per answer; null without veins. */
export function veinIndexFor(simulated: SimulatedVeins | null): VeinIndex | null {
  if (simulated === null || simulated.veins.length === 0) return null;
  let index = indexes.get(simulated);
  if (index === undefined) {
    index = columnIndex(simulated.veins);
    indexes.set(simulated, index);
  }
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

/** Calls `visit` with every indexed vein in the world rectangle [x0, x1] × [z0, z1], in the order of the radius query. */
export function forEachVeinInRect(index: VeinIndex, x0: number, z0: number, x1: number, z1: number, visit: (i: number) => void): void {
  forEachVeinIn(index, cellsOver(index.grid, x0, z0, x1, z1), (v) => {
    const x = index.x[v];
    const z = index.z[v];
    if (x >= x0 && x <= x1 && z >= z0 && z <= z1) visit(v);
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
