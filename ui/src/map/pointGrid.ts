// Points of a list grouped by square cell, so a layer that paints a strip of
// the map visits only the points near it, still in list order.

const cellSize = 32;

export class PointGrid {
  readonly x: Float64Array;
  readonly z: Float64Array;
  readonly #x0: number;
  readonly #z0: number;
  readonly #size: number;
  readonly #columns: number;
  readonly #rows: number;
  /** The points of cell c are #entries[#start[c] … #start[c + 1]), in list order. */
  readonly #start: Uint32Array;
  readonly #entries: Uint32Array;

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
    this.#x0 = xMin;
    this.#z0 = zMin;
    this.#columns = Math.floor((xMax - xMin) / size) + 1;
    this.#rows = Math.floor((zMax - zMin) / size) + 1;
    this.#size = size;
    const cells = this.#columns * this.#rows;
    this.#start = new Uint32Array(cells + 1);
    const cellOf = new Uint32Array(present.length);
    present.forEach((i, k) => {
      const c = this.#cell(this.x[i], this.z[i]);
      cellOf[k] = c;
      this.#start[c + 1] += 1;
    });
    for (let c = 1; c <= cells; c += 1) this.#start[c] += this.#start[c - 1];
    this.#entries = new Uint32Array(present.length);
    const filled = new Uint32Array(cells);
    present.forEach((i, k) => {
      const c = cellOf[k];
      this.#entries[this.#start[c] + filled[c]] = i;
      filled[c] += 1;
    });
  }

  #cell(x: number, z: number): number {
    const column = Math.min(this.#columns - 1, Math.floor((x - this.#x0) / this.#size));
    const row = Math.min(this.#rows - 1, Math.floor((z - this.#z0) / this.#size));
    return row * this.#columns + column;
  }

  /** The positions of the points in the world rectangle [x0, x1] × [z0, z1] (and perhaps a few near it), ascending. */
  within(x0: number, z0: number, x1: number, z1: number): Uint32Array {
    const size = this.#size;
    const c0 = Math.max(0, Math.floor((x0 - this.#x0) / size));
    const c1 = Math.min(this.#columns - 1, Math.floor((x1 - this.#x0) / size));
    const r0 = Math.max(0, Math.floor((z0 - this.#z0) / size));
    const r1 = Math.min(this.#rows - 1, Math.floor((z1 - this.#z0) / size));
    if (!(c0 <= c1 && r0 <= r1)) return new Uint32Array(0);
    let count = 0;
    for (let r = r0; r <= r1; r += 1) count += this.#start[r * this.#columns + c1 + 1] - this.#start[r * this.#columns + c0];
    const found = new Uint32Array(count);
    let k = 0;
    for (let r = r0; r <= r1; r += 1) {
      const from = this.#start[r * this.#columns + c0];
      const to = this.#start[r * this.#columns + c1 + 1];
      found.set(this.#entries.subarray(from, to), k);
      k += to - from;
    }
    return found.sort();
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
