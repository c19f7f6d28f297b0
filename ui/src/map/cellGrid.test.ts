import { describe, expect, it } from 'vitest';
import { CellSort, cellOf, cellsOver, countIn, entriesIn, forEachIn, type CellLayout } from './cellGrid';

// Four columns and three rows of 10 m cells from (-20, 0): x in [-20, 20), z in [0, 30).
const layout: CellLayout = { x0: -20, z0: 0, size: 10, columns: 4, rows: 3 };

function gridOf(points: readonly [number, number][]) {
  const sort = new CellSort(layout, points.length);
  for (const [x, z] of points) sort.count(x, z);
  points.forEach((_, i) => sort.place(i));
  return sort.grid;
}

describe('cell grid', () => {
  it('puts a point on a cell boundary in the cell that starts there, and a point beyond the grid in its edge cell', () => {
    const cases = [
      { name: 'first corner', x: -20, z: 0, cell: 0 },
      { name: 'boundary between columns', x: -10, z: 5, cell: 1 },
      { name: 'just before that boundary', x: -10.000001, z: 5, cell: 0 },
      { name: 'boundary between rows', x: 0, z: 20, cell: 2 * 4 + 2 },
      { name: 'far edge of the grid', x: 20, z: 30, cell: 2 * 4 + 3 },
      { name: 'beyond the low edges', x: -1e9, z: -5, cell: 0 },
      { name: 'beyond the high edges', x: 1e9, z: Infinity, cell: 11 },
      { name: 'not a number', x: Number.NaN, z: Number.NaN, cell: 0 },
    ];
    for (const c of cases) expect(cellOf(layout, c.x, c.z), c.name).toBe(c.cell);
  });

  it('gives the cells over a rectangle, clamped at the edges', () => {
    const cases = [
      { name: 'inside', rect: [-15, 5, 5, 15], range: { i0: 0, i1: 2, j0: 0, j1: 1 } },
      { name: 'ending on a boundary takes the cell that starts there', rect: [-10, 10, 0, 20], range: { i0: 1, i1: 2, j0: 1, j1: 2 } },
      { name: 'over the whole plane', rect: [-1e9, -1e9, 1e9, 1e9], range: { i0: 0, i1: 3, j0: 0, j1: 2 } },
      { name: 'wholly past the high edge', rect: [50, 0, 60, 5], range: { i0: 7, i1: 3, j0: 0, j1: 0 } },
      { name: 'wholly past the low edge', rect: [-60, 0, -50, 5], range: { i0: 0, i1: -3, j0: 0, j1: 0 } },
    ];
    for (const c of cases) {
      const [x0, z0, x1, z1] = c.rect;
      expect(cellsOver(layout, x0, z0, x1, z1), c.name).toEqual(c.range);
    }
  });

  it('walks the entries of a cell range by cell rows, then columns, then placing order', () => {
    // Points 0 and 3 share cell 5; 1 lies beyond the grid and counts in cell 0.
    const grid = gridOf([
      [-5, 15],
      [-30, -30],
      [5, 5],
      [-1, 19],
      [15, 25],
    ]);
    expect(Array.from(grid.start)).toEqual([0, 1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 5]);
    const all = cellsOver(layout, -20, 0, 20, 30);
    expect(Array.from(entriesIn(grid, all))).toEqual([1, 2, 0, 3, 4]);
    const walked: [number, number][] = [];
    forEachIn(grid, all, (entry, cell) => walked.push([entry, cell]));
    expect(walked).toEqual([
      [1, 0],
      [2, 2],
      [0, 5],
      [3, 5],
      [4, 11],
    ]);
    const middle = cellsOver(layout, -10, 0, 0, 10);
    expect(countIn(grid, middle)).toBe(3);
    expect(Array.from(entriesIn(grid, middle))).toEqual([2, 0, 3]);
    const outside = cellsOver(layout, 50, 50, 60, 60);
    expect(countIn(grid, outside)).toBe(0);
    expect(Array.from(entriesIn(grid, outside))).toEqual([]);
  });

  it('holds nothing when empty', () => {
    const grid = gridOf([]);
    expect(grid.start).toEqual(new Uint32Array(13));
    const all = cellsOver(layout, -1e9, -1e9, 1e9, 1e9);
    expect(countIn(grid, all)).toBe(0);
    expect(Array.from(entriesIn(grid, all))).toEqual([]);
    let visits = 0;
    forEachIn(grid, all, () => (visits += 1));
    expect(visits).toBe(0);
  });
});
