import { describe, expect, it } from 'vitest';
import { PointGrid, pointGridFor } from './pointGrid';

const at = (x: number | null, z: number | null) => ({ x, z });

describe('PointGrid', () => {
  it('finds the points in a rectangle in list order, leaving out those without a position', () => {
    const rows = [at(500, 500), at(0, 0), at(null, 0), at(10, 5), at(-300, 40), at(Number.NaN, 1), at(31, -31), at(400, 0)];
    const grid = new PointGrid(rows);
    const found = Array.from(grid.within(-20, -40, 40, 20));
    // Cells are 32 m: a few points near the rectangle may come along; never one far away.
    expect(found).toEqual([...found].sort((a, b) => a - b));
    for (const i of [1, 3, 6]) expect(found).toContain(i);
    for (const i of [0, 2, 4, 5, 7]) expect(found).not.toContain(i);
    expect(Array.from(grid.within(1000, 1000, 2000, 2000))).toEqual([]);
    expect(Array.from(grid.within(-1e9, -1e9, 1e9, 1e9))).toEqual([0, 1, 3, 4, 6, 7]);
  });

  it('stays small for points spread far apart', () => {
    const grid = new PointGrid([at(-1e9, -1e9), at(1e9, 1e9), at(0, 0)]);
    expect(Array.from(grid.within(-1, -1, 1, 1))).toContain(2);
    expect(Array.from(new PointGrid([]).within(-1, -1, 1, 1))).toEqual([]);
  });

  it('is made once per list', () => {
    const rows = [at(1, 1)];
    expect(pointGridFor(rows)).toBe(pointGridFor(rows));
  });
});
