// A terrain snapshot's heights as the whole 32-bit numbers the maps read.

/** The height of a cell without data. */
export const noData = -2147483648;

/** `given` as `cells` whole 32-bit numbers: the ones missing, and any that is not such a number, without data. */
export function heightGrid(given: ArrayLike<number>, cells: number): Int32Array {
  const grid = new Int32Array(cells).fill(noData);
  const n = Math.min(cells, given.length);
  for (let i = 0; i < n; i += 1) {
    const v = given[i];
    if (Number.isInteger(v) && v >= noData && v <= 2147483647) grid[i] = v;
  }
  return grid;
}
