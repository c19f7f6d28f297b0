import { describe, expect, it } from 'vitest';
import { RecordingPath } from '../../testing/recordingContext';
import { heightGrid } from '../../testing/heightGrid';
import type { SnapshotHeightmap } from '../../types/answers';
import { contourLevels, contourSpacing, isMajorLevel, traceContours } from './contourTrace';
import { noData } from './heights';

/** A heightmap of rows given bottom (lowest Z) first, origin (0, 0), 10 m cells. */
function grid(rows: number[][]): SnapshotHeightmap {
  return heightGrid(rows, 10);
}

/** The segments of one cell (a, b over the bottom edge, c, d over the top) at `level`. */
function cellSegments(a: number, b: number, c: number, d: number, level: number) {
  const minor = new RecordingPath();
  const major = new RecordingPath();
  traceContours(
    grid([
      [a, b],
      [c, d],
    ]),
    [level],
    3,
    { i0: 0, i1: 0, j0: 0, j1: 0 },
    minor,
    major,
  );
  return [...minor.segments, ...major.segments];
}

describe('contour spacing, levels and majors', () => {
  it('spacing follows the scale', () => {
    const rows = [
      [0.1, 2],
      [0.25, 2],
      [0.4, 4],
      [0.5, 4],
      [0.6, 5],
      [1, 10],
      [2, 20],
      [3, 25],
      [5, 50],
      [10, 100],
      [25, 200],
      [30, 200],
    ];
    for (const [m, spacing] of rows) expect(contourSpacing(m, true)).toBe(spacing);
    expect(contourSpacing(1, false)).toBe(0);
  });

  it('levels lie strictly above the lowest height, up to the highest', () => {
    expect(contourLevels(-37, 0, 10)).toEqual([-30, -20, -10, 0]);
    expect(contourLevels(20, 40, 10)).toEqual([30, 40]);
    expect(contourLevels(5, 5, 10)).toEqual([]);
    expect(contourLevels(0, 9, 10)).toEqual([]);
  });

  it('majors are multiples of five spacings or of 100, negative ones too', () => {
    const major = [100, 125, 200, 250, -125, -100, 0].filter((level) => isMajorLevel(level, 25));
    expect(major).toEqual([100, 125, 200, 250, -125, -100, 0]);
    expect([150, 175, -150].some((level) => isMajorLevel(level, 25))).toBe(false);
    expect(isMajorLevel(-40, 4)).toBe(true);
    expect(isMajorLevel(-36, 4)).toBe(false);
  });
});

describe('traceContours', () => {
  it('draws the crossing between the interpolated edge points', () => {
    // Only a (bottom left) above 5: case 1 joins the left and the bottom edges.
    expect(cellSegments(10, 0, 0, 0, 5)).toEqual([[0, 5, 5, 0]]);
    // Left column above: case 5 joins bottom and top.
    expect(cellSegments(10, 0, 10, 0, 2.5)).toEqual([[7.5, 0, 7.5, 10]]);
  });

  it('splits the saddles the same way always', () => {
    // b and c above (case 6): bottom-right and left-top.
    expect(cellSegments(0, 10, 10, 0, 5)).toEqual([
      [5, 0, 10, 5],
      [0, 5, 5, 10],
    ]);
    // a and d above (case 9): left-bottom and top-right.
    expect(cellSegments(10, 0, 0, 10, 5)).toEqual([
      [0, 5, 5, 0],
      [5, 10, 10, 5],
    ]);
  });

  it('a level equal to the highest corner draws nothing, nor one equal to the lowest', () => {
    expect(cellSegments(0, 0, 0, 10, 10)).toEqual([]);
    expect(cellSegments(0, 0, 0, 10, 0)).toEqual([]);
    // A corner equal to the level counts as below it.
    expect(cellSegments(5, 0, 10, 10, 5)).toEqual([[0, 0, 10, 5]]);
  });

  it('a cell with a corner without data draws nothing', () => {
    expect(cellSegments(10, 0, noData, 0, 5)).toEqual([]);
  });

  it('visits only the levels inside each cell, minor and major apart', () => {
    // One cell from 0 to 100 crosses every level; spacing 10 gives majors at 50 and 100.
    const hm = grid([
      [0, 0],
      [100, 100],
    ]);
    const levels = contourLevels(hm.min_y, hm.max_y, 10);
    const minor = new RecordingPath();
    const major = new RecordingPath();
    traceContours(hm, levels, 10, { i0: 0, i1: 0, j0: 0, j1: 0 }, minor, major);
    expect(major.segments.map((s) => s[1])).toEqual([5]);
    expect(minor.segments.map((s) => s[1])).toEqual([1, 2, 3, 4, 6, 7, 8, 9]);
  });
});
