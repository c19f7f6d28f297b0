// The snapshot's height grid as an Int32Array, made once per heightmap.

import type { Slices } from '../../shared/scheduler';
import { heightGrid } from '../../shared/heightGrid';
import type { SnapshotHeightmap } from '../../types/answers';

export { noData } from '../../shared/heightGrid';

const grids = new WeakMap<SnapshotHeightmap, Int32Array>();

/** Milliseconds `heightsOf` takes per cell of a grid it reads in, about. */
export const heightCost = 0.00005;

/** The heights of `heightmap` as 32-bit integers, width × height of them (missing ones without data). */
export function heightsOf(heightmap: SnapshotHeightmap): Int32Array {
  const cells = heightmap.width * heightmap.height;
  const given = heightmap.heights;
  if (given instanceof Int32Array && given.length === cells) return given;
  let grid = grids.get(heightmap);
  if (grid === undefined) {
    grid = heightGrid(given, cells);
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
