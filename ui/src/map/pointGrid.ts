// Points of a list grouped by square cell, so a layer that paints a strip of
// the map visits only the points near it, still in list order.

import { CellSort, cellsOver, entriesIn, type CellGrid } from './cellGrid';

const cellSize = 32;

export class PointGrid {
  readonly x: Float64Array;
  readonly z: Float64Array;
  readonly #grid: CellGrid;

  /** Indexes the points of `rows` (positions in the list) with a finite x and z. */
  constructor(rows: readonly { x: number | null; z: number | null }[]) {
    const n = rows.length;
    this.x = new Float64Array(n);
    this.z = new Float64Array(n);
    let xMin = Infinity;
    let xMax = -Infinity;
    let zMin = Infinity;
    let zMax = -Infinity;
    const present: number[] = [];
    rows.forEach((row, i) => {
      const { x, z } = row;
      if (!(Number.isFinite(x) && Number.isFinite(z))) return;
      this.x[i] = x!;
      this.z[i] = z!;
      present.push(i);
      xMin = Math.min(xMin, x!);
      xMax = Math.max(xMax, x!);
      zMin = Math.min(zMin, z!);
      zMax = Math.max(zMax, z!);
    });
    if (present.length === 0) xMin = xMax = zMin = zMax = 0;
    // A list spread far and wide gets coarser cells, so the grid stays small.
    const span = Math.max(xMax - xMin, zMax - zMin, 1);
    const size = Math.max(cellSize, span / 1024);
    const layout = { x0: xMin, z0: zMin, size, columns: Math.floor((xMax - xMin) / size) + 1, rows: Math.floor((zMax - zMin) / size) + 1 };
    const sort = new CellSort(layout, present.length);
    for (const i of present) sort.count(this.x[i], this.z[i]);
    for (const i of present) sort.place(i);
    this.#grid = sort.grid;
  }

  /** The positions of the points in the world rectangle [x0, x1] × [z0, z1] (and perhaps a few near it), ascending. */
  within(x0: number, z0: number, x1: number, z1: number): Uint32Array {
    // The grid starts at the least x and z of its points: a rectangle ending before that holds none.
    if (!(x1 >= this.#grid.x0 && z1 >= this.#grid.z0)) return new Uint32Array(0);
    return entriesIn(this.#grid, cellsOver(this.#grid, x0, z0, x1, z1)).sort();
  }
}

const grids = new WeakMap<object, PointGrid>();

/** The grid of `rows`, made once per list. */
export function pointGridFor(rows: readonly { x: number | null; z: number | null }[]): PointGrid {
  let grid = grids.get(rows);
  if (grid === undefined) {
    grid = new PointGrid(rows);
    grids.set(rows, grid);
  }
  return grid;
}
