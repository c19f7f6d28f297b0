import { describe, expect, it } from 'vitest';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { FakeWorkerPort, settle } from '../../testing/fakeTerrainWorker';
import { RecordingPath, recordingContext, recordingPaths } from '../../testing/recordingContext';
import { heightGrid } from '../../testing/heightGrid';
import type { SnapshotHeightmap } from '../../types/answers';
import { ContourLayer, visibleCells } from './contourLayer';
import { TerrainWorkerClient } from './workerClient';
import { Transform } from '../transform';

/** A heightmap of rows given bottom (lowest Z) first, origin (`origin`, `origin`), 10 m cells. */
function grid(rows: number[][], origin = 0): SnapshotHeightmap {
  return { ...heightGrid(rows, 10), world_origin_x: origin, world_origin_z: origin };
}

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

  function layer(port?: FakeWorkerPort) {
    const { paths, makePath } = recordingPaths();
    const contours = new ContourLayer(slope, makePath, port === undefined ? undefined : new TerrainWorkerClient(port));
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

  /** Runs the queue and the worker until neither has anything left; gives the requests the worker was sent. */
  async function runAll(host: FakeHost, port: FakeWorkerPort): Promise<number[]> {
    const sent: number[] = [];
    for (let i = 0; i < 100 && (host.waiting.tasks > 0 || port.waiting.length > 0); i += 1) {
      host.runTasks();
      await settle();
      for (const request of port.waiting) sent.push(request.kind === 'contours' ? request.tiles.length : -1);
      await port.answer();
    }
    return sent;
  }

  it('traces a first view by the worker, the latest view asked for, says once when it is done, and then strokes the same lines as one whole draw', async () => {
    const t = new Transform(400, 400, 320, 320, 0, 0, 2);
    const whole = layer();
    const wholeRec = recordingContext();
    whole.contours.draw(wholeRec.ctx, t, 10);
    const port = new FakeWorkerPort();
    const { contours, paths } = layer(port);
    const host = new FakeHost();
    const jobs = new Scheduler(host);
    const trace = (at: Transform, spacing: number, ready: () => void) => contours.tracedUnder(at, spacing, ready, jobs);
    let ready = 0;
    // Asked twice before any task ran: one request, for the four tiles of the view asked for last.
    expect(trace(new Transform(400, 400, 320, 320, 900, 0, 2), 10, () => (ready += 100))).toBe(false);
    expect(trace(t, 10, () => (ready += 1))).toBe(false);
    expect(paths).toEqual([]);
    expect(await runAll(host, port)).toEqual([4]);
    expect(ready).toBe(1);
    expect(trace(t, 10, () => (ready += 1))).toBe(true);
    expect(host.waiting.tasks).toBe(0);
    const traced = paths.length;
    const rec = recordingContext();
    contours.draw(rec.ctx, t, 10);
    expect(paths.length).toBe(traced);
    const strokes = (r: typeof rec) => r.calls('stroke').map(([path]) => (path as RecordingPath).segments);
    expect(strokes(rec)).toEqual(strokes(wholeRec));
    // Settled: a pan's new tiles are left to the draw, the lines shown never wait.
    expect(trace(new Transform(400, 400, 320, 320, 300, 0, 2), 10, () => (ready += 1))).toBe(true);
    // Spacing 0 draws nothing and has nothing to trace.
    expect(trace(t, 0, () => (ready += 1))).toBe(true);
    // Stopped (the map went away): the answer changes nothing, and no one is told.
    expect(trace(t, 20, () => (ready += 1))).toBe(false);
    while (port.waiting.length === 0 && host.waiting.tasks > 0) {
      host.runTasks();
      await settle();
    }
    expect(port.waiting).toHaveLength(1);
    const before = paths.length;
    contours.stopTracing();
    await runAll(host, port);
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
