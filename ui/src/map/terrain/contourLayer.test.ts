import { describe, expect, it } from 'vitest';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { RecordingPath, recordingContext } from '../../testing/recordingContext';
import type { SnapshotHeightmap } from '../../types/answers';
import { ContourLayer, contourLevels, contourSpacing, isMajorLevel, traceContours, visibleCells } from './contourLayer';
import { noData } from './heights';
import { Transform } from '../transform';

/** A heightmap of rows given bottom (lowest Z) first, origin (0, 0), 10 m cells. */
function grid(rows: number[][], origin = 0): SnapshotHeightmap {
  const heights = rows.flat();
  const present = heights.filter((h) => h !== noData);
  return {
    world_origin_x: origin,
    world_origin_z: origin,
    width: rows[0].length,
    height: rows.length,
    cell_meters: 10,
    min_y: present.length ? Math.min(...present) : 0,
    max_y: present.length ? Math.max(...present) : 0,
    heights,
  };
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

describe('visibleCells', () => {
  it('takes the cells under the canvas plus one on each side, clamped to the grid', () => {
    const hm = { ...grid(Array.from({ length: 100 }, () => new Array(100).fill(0)), -500) };
    // 1 m/px on 200 × 100 px around (0, 0): x -100…100, z -50…50.
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    expect(visibleCells(hm, t)).toEqual({ i0: 39, i1: 61, j0: 44, j1: 56 });
    const corner = new Transform(200, 100, -500, -500, 0, 0, 1);
    expect(visibleCells(hm, corner)).toEqual({ i0: 0, i1: 11, j0: 0, j1: 6 });
    const away = new Transform(200, 100, 5000, 0, 0, 0, 1);
    expect(visibleCells(hm, away)).toBeNull();
  });
});

describe('ContourLayer', () => {
  // A slope rising along X, 64 × 64 cells of 10 m from (0, 0).
  const slope = grid(Array.from({ length: 65 }, () => Array.from({ length: 65 }, (_, i) => i * 3)));

  function layer() {
    const paths: RecordingPath[] = [];
    const contours = new ContourLayer(slope, () => {
      const path = new RecordingPath();
      paths.push(path);
      return path;
    });
    return { contours, paths };
  }

  it('traces each tile once per spacing; panning strokes the same paths', () => {
    const { contours, paths } = layer();
    const rec = recordingContext();
    const t = new Transform(100, 100, 50, 50, 0, 0, 1);
    contours.draw(rec.ctx, t, 10);
    const traced = paths.length;
    expect(traced).toBe(2);
    contours.draw(rec.ctx, new Transform(100, 100, 50, 50, 10, -5, 1), 10);
    expect(paths.length).toBe(traced);
    contours.draw(rec.ctx, t, 20);
    expect(paths.length).toBe(traced + 2);
    contours.draw(rec.ctx, t, 10);
    expect(paths.length).toBe(traced + 2);
  });

  it('strokes every minor path, then every major one, in metres through the view transform', () => {
    const { contours, paths } = layer();
    const rec = recordingContext();
    // 2 m/px at (320, 320): the canvas shows all four tiles.
    contours.draw(rec.ctx, new Transform(400, 400, 320, 320, 0, 0, 2), 10);
    const strokes = rec.calls('stroke').map(([path]) => paths.indexOf(path as RecordingPath));
    expect(strokes).toHaveLength(8);
    expect(strokes.slice(0, 4).every((i) => i % 2 === 0)).toBe(true);
    expect(strokes.slice(4).every((i) => i % 2 === 1)).toBe(true);
    expect(rec.calls('transform')).toEqual([[0.5, 0, 0, -0.5, 200 - 160, 200 + 160]]);
    expect(rec.sets('lineWidth')).toEqual([1, 1.4]);
    expect(rec.sets('strokeStyle')).toEqual(['rgba(255, 255, 255, 0.10)', 'rgba(255, 255, 255, 0.22)']);
    // The slope rises 0.3 m per metre of x: every segment is vertical, at a level's x.
    const segments = paths.flatMap((p) => p.segments);
    expect(segments.length).toBeGreaterThan(0);
    for (const [x0, , x1] of segments) {
      expect(x1).toBe(x0);
      expect((x0 * 0.3) / 10).toBeCloseTo(Math.round((x0 * 0.3) / 10), 9);
    }
  });

  it('traces a first view in slices, the tiles asked for and at least one a slice, and then strokes the same lines as one whole draw', () => {
    // 2 m/px at (320, 320): the canvas shows all four tiles.
    const t = new Transform(400, 400, 320, 320, 0, 0, 2);
    const whole = layer();
    const wholeRec = recordingContext();
    whole.contours.draw(wholeRec.ctx, t, 10);
    const inTurns = layer();
    let turns = 0;
    while (!inTurns.contours.traceUnder(t, 10, 0)) turns += 1;
    expect(turns).toBe(3);
    const byTwo = layer();
    expect([byTwo.contours.traceUnder(t, 10, 2), byTwo.paths.length]).toEqual([false, 4]);
    expect(byTwo.contours.traceUnder(t, 10, 2)).toBe(true);
    const traced = inTurns.paths.length;
    const rec = recordingContext();
    inTurns.contours.draw(rec.ctx, t, 10);
    expect(inTurns.paths.length).toBe(traced);
    const strokes = (r: typeof rec) => r.calls('stroke').map(([path]) => (path as RecordingPath).segments);
    expect(strokes(rec)).toEqual(strokes(wholeRec));
    // Settled: a pan's new tiles are left to the draw, the lines shown never wait.
    expect(inTurns.contours.traceUnder(new Transform(400, 400, 320, 320, 300, 0, 2), 10, 0)).toBe(true);
  });

  it('traces a first view in later tasks, the latest view asked for, and says once when it is done', () => {
    const t = new Transform(400, 400, 320, 320, 0, 0, 2);
    const whole = layer();
    const wholeRec = recordingContext();
    whole.contours.draw(wholeRec.ctx, t, 10);
    const { contours, paths } = layer();
    const host = new FakeHost();
    const jobs = new Scheduler(host);
    const trace = (at: Transform, spacing: number, ready: () => void) => contours.tracedUnder(at, spacing, ready, jobs, 1);
    let ready = 0;
    // Asked twice before any task ran: one run of tasks, for the view asked for last.
    expect(trace(new Transform(400, 400, 320, 320, 900, 0, 2), 10, () => (ready += 100))).toBe(false);
    expect(trace(t, 10, () => (ready += 1))).toBe(false);
    expect(paths).toEqual([]);
    let turns = 0;
    while (host.waiting.tasks > 0) {
      host.runTasks();
      turns += 1;
    }
    // The heights read in, four tiles one a slice, and the call back.
    expect(turns).toBe(6);
    expect(ready).toBe(1);
    expect(trace(t, 10, () => (ready += 1))).toBe(true);
    expect(host.waiting.tasks).toBe(0);
    const rec = recordingContext();
    contours.draw(rec.ctx, t, 10);
    const strokes = (r: typeof rec) => r.calls('stroke').map(([path]) => (path as RecordingPath).segments);
    expect(strokes(rec)).toEqual(strokes(wholeRec));
    // Spacing 0 draws nothing and has nothing to trace.
    expect(trace(t, 0, () => (ready += 1))).toBe(true);
    // Stopped (the map went away): the tasks scheduled do nothing, and no one is told.
    expect(trace(t, 20, () => (ready += 1))).toBe(false);
    host.runTasks();
    host.runTasks();
    const before = paths.length;
    expect(before).toBeGreaterThan(0);
    contours.stopTracing();
    host.drainTasks();
    expect([paths.length, ready]).toEqual([before, 1]);
  });

  it('draws nothing at spacing 0 or on a flat grid', () => {
    const { contours, paths } = layer();
    const rec = recordingContext();
    contours.draw(rec.ctx, new Transform(100, 100, 50, 50, 0, 0, 1), 0);
    const flat = new ContourLayer(grid([
      [4, 4],
      [4, 4],
    ]));
    flat.draw(rec.ctx, new Transform(100, 100, 5, 5, 0, 0, 1), 10);
    expect(paths).toEqual([]);
    expect(rec.log).toEqual([]);
  });
});
