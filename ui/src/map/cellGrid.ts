// Square cells over the map plane, numbered row by row from (x0, z0), with
// the entries of each cell kept together: a query walks the cells under a
// rectangle and looks at their entries alone. Points beyond the grid count
// in its edge cells, so every point has a cell.

export interface CellLayout {
  x0: number;
  z0: number;
  size: number;
  columns: number;
  rows: number;
}

/** Cells over the layout: columns i0 … i1, rows j0 … j1 (none when i1 < i0 or j1 < j0). */
export interface CellRange {
  i0: number;
  i1: number;
  j0: number;
  j1: number;
}

/** Cells whose entries lie in cell order: those of cell c are start[c] … start[c + 1] - 1. */
export interface CellStarts extends CellLayout {
  start: Uint32Array;
}

export interface CellGrid extends CellStarts {
  /** The entries of cell c are entries[start[c] … start[c + 1]), in the order they were placed. */
  entries: Uint32Array;
}

/** The column or row of coordinate v along an axis from `origin`, clamped to the grid; 0 when v is not a number. */
function axisCell(v: number, origin: number, size: number, count: number): number {
  return Math.min(count - 1, Math.max(0, Math.trunc((v - origin) / size) || 0));
}

/** The cell holding the point (x, z). */
export function cellOf(layout: CellLayout, x: number, z: number): number {
  return axisCell(z, layout.z0, layout.size, layout.rows) * layout.columns + axisCell(x, layout.x0, layout.size, layout.columns);
}

/** The cells of the grid over the world rectangle [x0, x1] × [z0, z1], clamped to the grid. */
export function cellsOver(layout: CellLayout, x0: number, z0: number, x1: number, z1: number): CellRange {
  const { size } = layout;
  return {
    i0: Math.max(0, Math.trunc((x0 - layout.x0) / size)),
    i1: Math.min(layout.columns - 1, Math.trunc((x1 - layout.x0) / size)),
    j0: Math.max(0, Math.trunc((z0 - layout.z0) / size)),
    j1: Math.min(layout.rows - 1, Math.trunc((z1 - layout.z0) / size)),
  };
}

/**
 * A counting sort of entries into the cells of a layout, in two passes a
 * caller may spread over slices: `count` every entry, then `place` each in
 * the same order. The grid is whole once the last entry is placed.
 */
export class CellSort {
  readonly grid: CellGrid;
  readonly #cells: Uint32Array;
  readonly #filled: Uint32Array;
  #counted = 0;
  #placed = 0;

  /** Room for `n` entries. */
  constructor(layout: CellLayout, n: number) {
    const { x0, z0, size, columns, rows } = layout;
    const cells = columns * rows;
    // The entries are made when the placing begins, in a slice of their own
    // where a caller spreads the passes: millions of them are megabytes.
    this.grid = { x0, z0, size, columns, rows, start: new Uint32Array(cells + 1), entries: new Uint32Array(0) };
    this.#cells = new Uint32Array(n);
    this.#filled = new Uint32Array(cells);
  }

  /** Counts the next entry, a point at (x, z); gives its cell. */
  count(x: number, z: number): number {
    const cell = cellOf(this.grid, x, z);
    this.#cells[this.#counted++] = cell;
    this.grid.start[cell + 1] += 1;
    return cell;
  }

  /** Places the next counted entry as `id`; gives its cell. */
  place(id: number): number {
    const { start } = this.grid;
    if (this.#placed === 0) {
      for (let c = 1; c < start.length; c += 1) start[c] += start[c - 1];
      this.grid.entries = new Uint32Array(this.#cells.length);
    }
    const cell = this.#cells[this.#placed++];
    this.grid.entries[start[cell] + this.#filled[cell]] = id;
    this.#filled[cell] += 1;
    return cell;
  }
}

/** How many entries the cells of `range` hold. */
export function countIn(grid: CellStarts, range: CellRange): number {
  const { start, columns } = grid;
  const { i0, i1, j0, j1 } = range;
  if (!(i0 <= i1 && j0 <= j1)) return 0;
  let count = 0;
  for (let j = j0; j <= j1; j += 1) count += start[j * columns + i1 + 1] - start[j * columns + i0];
  return count;
}

/** The entries of the cells of `range`, by cell rows, then cell columns, then placing order. */
export function entriesIn(grid: CellGrid, range: CellRange): Uint32Array {
  const { start, entries, columns } = grid;
  const { i0, i1, j0, j1 } = range;
  const found = new Uint32Array(countIn(grid, range));
  if (found.length === 0) return found;
  let k = 0;
  for (let j = j0; j <= j1; j += 1) {
    const from = start[j * columns + i0];
    const to = start[j * columns + i1 + 1];
    found.set(entries.subarray(from, to), k);
    k += to - from;
  }
  return found;
}

/** Calls `visit` with every entry of the cells of `range` and its cell, in the order of `entriesIn`. */
export function forEachIn(grid: CellGrid, range: CellRange, visit: (entry: number, cell: number) => void): void {
  const { start, entries, columns } = grid;
  const { i0, i1, j0, j1 } = range;
  for (let j = j0; j <= j1; j += 1) {
    for (let i = i0; i <= i1; i += 1) {
      const cell = j * columns + i;
      for (let k = start[cell]; k < start[cell + 1]; k += 1) visit(entries[k], cell);
    }
  }
}
