// The snapshot's height grid as an Int32Array, made once per heightmap.

import type { Slices } from '../shared/scheduler';
import type { SnapshotHeightmap } from '../types/answers';

/** The height of a cell without data. */
export const noData = -2147483648;

const grids = new WeakMap<SnapshotHeightmap, Int32Array>();

/** Milliseconds `heightsOf` takes per cell of a grid it reads in, about. */
export const heightCost = 0.00005;

/** The heights of `heightmap` as 32-bit integers, width × height of them (missing ones without data). */
export function heightsOf(heightmap: SnapshotHeightmap): Int32Array {
  const given = heightmap.heights as ArrayLike<number>;
  if (given instanceof Int32Array && given.length === heightmap.width * heightmap.height) return given;
  let grid = grids.get(heightmap);
  if (grid === undefined) {
    grid = new Int32Array(heightmap.width * heightmap.height).fill(noData);
    const n = Math.min(grid.length, given.length);
    for (let i = 0; i < n; i += 1) {
      const v = given[i];
      // Values are whole 32-bit numbers; anything else reads as no data.
      if (Number.isInteger(v) && v >= noData && v <= 2147483647) grid[i] = v;
    }
    grids.set(heightmap, grid);
  }
  return grid;
}

/** `heightsOf` as one slice of background work, its units cells at `heightCost`. */
export function* heightsInSlice(heightmap: SnapshotHeightmap): Slices<Int32Array> {
  const grid = heightsOf(heightmap);
  yield heightmap.width * heightmap.height;
  return grid;
}
