import { describe, expect, it, vi } from 'vitest';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { FakeWorkerPort, settle } from '../../testing/fakeTerrainWorker';
import { heightGrid } from '../../testing/heightGrid';
import { RecordingPath, recordingContext, recordingPaths } from '../../testing/recordingContext';
import { recordingReliefCanvas } from '../../testing/reliefCanvas';
import type { SnapshotHeightmap } from '../../types/answers';
import { ContourLayer } from './contourLayer';
import { contourLevels, replaySegments, traceContours, type CellRange } from './contourTrace';
import { noData } from './heights';
import type { TerrainWorker } from './protocol';
import { hillshadeInTurns } from './reliefLayer';
import { shadeHeightmap } from './reliefShade';
import { answerWithImages } from './terrainWork';
import { TerrainWorkerClient, workerIdleMs } from './workerClient';
import { Transform } from '../transform';

/** A heightmap of rows given bottom (lowest Z) first, 10 m cells from (0, 0). */
function grid(rows: number[][]): SnapshotHeightmap {
  return heightGrid(rows, 10);
}

/** Uneven ground with holes, saddles and levels met exactly: the cases the tracing and shading tell apart. */
function rough(width: number, height: number): SnapshotHeightmap {
  const rows = Array.from({ length: height }, (_, r) => Array.from({ length: width }, (_, c) => ((c * 7 + r * 13) % 23) * 3 + ((c * r) % 5)));
  rows[1][2] = noData;
  rows[height - 2][width - 3] = noData;
  return grid(rows);
}

/** Runs the queue's tasks until the worker has a request. */
async function untilPosted(host: FakeHost, port: FakeWorkerPort): Promise<void> {
  while (port.waiting.length === 0 && host.waiting.tasks > 0) {
    host.runTasks();
    await settle();
  }
}

function client() {
  const port = new FakeWorkerPort();
  return { port, worker: new TerrainWorkerClient(port) };
}

describe('the terrain worker', () => {
  it('shades the same pixels as the page and hands them back as its own buffer', async () => {
    const { port, worker } = client();
    const hm = rough(9, 7);
    const pixels = worker.relief(hm);
    await port.answer();
    expect(Array.from((await pixels) as Uint8ClampedArray)).toEqual(Array.from(shadeHeightmap(hm)));
  });

  it('traces each tile asked for into the same minor and major segments as the page', async () => {
    const { port, worker } = client();
    const hm = rough(12, 10);
    const levels = contourLevels(hm.min_y, hm.max_y, 5);
    const tiles: CellRange[] = [
      { i0: 0, i1: 4, j0: 0, j1: 3 },
      { i0: 5, i1: 10, j0: 0, j1: 3 },
      { i0: 0, i1: 10, j0: 4, j1: 8 },
      // A tile with no lines in it still takes its place.
      { i0: 2, i1: 2, j0: 1, j1: 1 },
    ];
    const answer = worker.contours(hm, levels, 5, tiles);
    await port.answer();
    const { segments, ends } = await answer;
    tiles.forEach((range, k) => {
      const minor = new RecordingPath();
      const major = new RecordingPath();
      traceContours(hm, levels, 5, range, minor, major);
      const gotMinor = new RecordingPath();
      const gotMajor = new RecordingPath();
      replaySegments(segments, k === 0 ? 0 : ends[2 * k - 1], ends[2 * k], gotMinor);
      replaySegments(segments, ends[2 * k], ends[2 * k + 1], gotMajor);
      expect({ tile: k, minor: gotMinor.segments, major: gotMajor.segments }).toEqual({ tile: k, minor: minor.segments, major: major.segments });
    });
    expect(segments.length).toBeGreaterThan(0);
  });

  it('refuses what is waiting and everything after once the worker fails', async () => {
    const { port, worker } = client();
    const hm = rough(5, 5);
    const waiting = worker.relief(hm);
    await port.fail();
    await expect(waiting).rejects.toThrow('the terrain worker failed');
    await expect(worker.contours(hm, [10], 5, [{ i0: 0, i1: 1, j0: 0, j1: 1 }])).rejects.toThrow('the terrain worker failed');
    expect(port.waiting).toEqual([]);
  });

  it('lets a worker with nothing to do go after a while, and starts another for the next request', async () => {
    const host = new FakeHost();
    const started: (FakeWorkerPort & { terminate: () => void })[] = [];
    const start = () => {
      const port = Object.assign(new FakeWorkerPort(), { terminate: vi.fn() });
      started.push(port);
      return port;
    };
    const worker = new TerrainWorkerClient(start, { delay: (ms, then) => host.timer(then, ms) });
    const hm = rough(9, 7);
    // None is started before it is needed.
    expect(started).toHaveLength(0);
    const first = worker.relief(hm);
    const second = worker.relief(hm);
    await started[0].answer();
    await Promise.all([first, second]);
    // A request just before the time is up keeps it.
    host.advance(workerIdleMs - 1);
    const third = worker.relief(hm);
    host.advance(workerIdleMs);
    expect(started[0].terminate).not.toHaveBeenCalled();
    await started[0].answer();
    expect(Array.from((await third) as Uint8ClampedArray)).toEqual(Array.from(shadeHeightmap(hm)));
    host.advance(workerIdleMs);
    expect(started[0].terminate).toHaveBeenCalledTimes(1);
    expect(started).toHaveLength(1);
    const fourth = worker.relief(hm);
    expect(started).toHaveLength(2);
    await started[1].answer();
    expect(Array.from((await fourth) as Uint8ClampedArray)).toEqual(Array.from(shadeHeightmap(hm)));
  });

  it('refuses a request the worker could not answer, and answers the next', async () => {
    const { port, worker } = client();
    const hm = rough(5, 5);
    // A grid that arrives without its heights: the tracing throws in the worker.
    const bad = worker.contours(hm, [10], 5, [{ i0: 0, i1: 1, j0: 0, j1: 1 }]);
    port.waiting[0].grid.heights = undefined as unknown as Int32Array;
    const good = worker.relief(hm);
    await port.answer();
    await expect(bad).rejects.toThrow();
    expect(Array.from((await good) as Uint8ClampedArray)).toEqual(Array.from(shadeHeightmap(hm)));
  });
});

describe('the relief shaded by the worker', () => {
  function harness() {
    const host = new FakeHost();
    return { ...recordingReliefCanvas(), host, jobs: new Scheduler(host), ...client() };
  }

  const cases = [
    { name: 'the worker answers', fails: false },
    // Shaded in one pass on the page instead.
    { name: 'the worker fails', fails: true },
  ];
  for (const { name, fails } of cases) {
    it(`gives the same pixels as the page's own shading when ${name}, telling the caller once`, async () => {
      const { put, makeCanvas, host, jobs, port, worker } = harness();
      const hm = rough(9, 7);
      const ready = vi.fn();
      const settings = { makeCanvas, jobs, cellsPerSlice: 9, worker };
      expect(hillshadeInTurns(hm, ready, settings)).toBeUndefined();
      // The heights are read in on the queue before anything is posted.
      expect(port.waiting).toEqual([]);
      await untilPosted(host, port);
      expect(port.waiting.map((r) => r.kind)).toEqual(['relief']);
      if (fails) await port.fail();
      else await port.answer();
      while (host.waiting.tasks > 0) host.runTasks();
      await settle();
      expect(ready).toHaveBeenCalledTimes(1);
      const image = hillshadeInTurns(hm, vi.fn(), settings);
      expect(put.get(image!)).toEqual(Array.from(shadeHeightmap(hm)));
      vi.unstubAllGlobals();
    });
  }
});

describe('the relief handed back as an image', () => {
  const hm = rough(9, 7);
  const relief = { id: 4, kind: 'relief' as const, grid: { ...hm, heights: Int32Array.from(hm.heights as ArrayLike<number>) } };
  /** Image data as the worker makes it: the pixels and the size they are read at. */
  const makeData = (pixels: Uint8ClampedArray<ArrayBuffer>, width: number, height: number) => ({ data: pixels, width, height }) as unknown as ImageData;

  it("makes the worker's own pixels an image of the grid's size and moves the image, not the pixels", async () => {
    const made: ImageData[] = [];
    const image = { width: 9, height: 7 } as ImageBitmap;
    const { answer, transfer } = await answerWithImages(relief, async (data) => (made.push(data), image), makeData);
    expect(answer).toEqual({ id: 4, kind: 'relief', relief: image });
    expect(transfer).toEqual([image]);
    expect(made.map((d) => [d.width, d.height, Array.from(d.data)])).toEqual([[9, 7, Array.from(shadeHeightmap(hm))]]);
  });

  const pixelsKept = [
    { name: 'the worker cannot make images', makeImage: undefined },
    { name: 'making the image fails', makeImage: () => Promise.reject(new Error('no memory')) },
  ];
  for (const { name, makeImage } of pixelsKept) {
    it(`answers with the pixels when ${name}`, async () => {
      const { answer, transfer } = await answerWithImages(relief, makeImage, makeData);
      expect(answer.kind === 'relief' && Array.from(answer.relief as Uint8ClampedArray)).toEqual(Array.from(shadeHeightmap(hm)));
      expect(transfer).toEqual([(answer as { relief: Uint8ClampedArray }).relief.buffer]);
    });
  }

  it('leaves a contour answer as it is', async () => {
    const makeImage = vi.fn();
    const { answer } = await answerWithImages({ id: 5, kind: 'contours', grid: relief.grid, levels: [10], spacing: 10, tiles: [{ i0: 0, i1: 7, j0: 0, j1: 5 }] }, makeImage, makeData);
    expect(answer.kind).toBe('contours');
    expect(makeImage).not.toHaveBeenCalled();
  });

  it('is what the map draws, with no canvas made for it on the page', async () => {
    const host = new FakeHost();
    const jobs = new Scheduler(host);
    const { put, makeCanvas } = recordingReliefCanvas();
    const image = { width: 9, height: 7 } as ImageBitmap;
    const worker: TerrainWorker = { relief: async () => image, contours: () => Promise.reject(new Error('not asked')) };
    const ready = vi.fn();
    const settings = { makeCanvas, jobs, cellsPerSlice: 9, worker };
    expect(hillshadeInTurns(hm, ready, settings)).toBeUndefined();
    while (host.waiting.tasks > 0) host.runTasks();
    await settle();
    expect(ready).toHaveBeenCalledTimes(1);
    expect(hillshadeInTurns(hm, vi.fn(), settings)).toBe(image);
    expect(put.size).toBe(0);
  });
});

describe('contours traced by the worker', () => {
  // 96 × 96 cells of 10 m from (0, 0): nine tiles of 32 cells.
  const hilly = grid(Array.from({ length: 97 }, (_, r) => Array.from({ length: 97 }, (_, c) => Math.round(40 * Math.sin(c / 9) + 30 * Math.cos(r / 7)))));
  const whole = new Transform(500, 500, 480, 480, 0, 0, 2);
  const corner = new Transform(100, 100, 100, 100, 0, 0, 1);

  function layer(port?: FakeWorkerPort) {
    const { paths, makePath } = recordingPaths();
    const host = new FakeHost();
    const jobs = new Scheduler(host);
    const contours = new ContourLayer(hilly, makePath, port === undefined ? undefined : new TerrainWorkerClient(port));
    return { contours, paths, host, jobs };
  }

  function strokes(contours: ContourLayer, t: Transform, spacing: number) {
    const rec = recordingContext();
    contours.draw(rec.ctx, t, spacing);
    return rec.calls('stroke').map(([path]) => (path as RecordingPath).segments);
  }

  /** Runs the queue and the worker until neither has anything left. */
  async function runAll(host: FakeHost, port: FakeWorkerPort): Promise<void> {
    for (let i = 0; i < 100 && (host.waiting.tasks > 0 || port.waiting.length > 0); i += 1) {
      host.runTasks();
      await settle();
      await port.answer();
    }
  }

  it('strokes the same lines as a whole draw, for the view asked for last, and says once when it is done', async () => {
    const port = new FakeWorkerPort();
    const { contours, host, jobs } = layer(port);
    let ready = 0;
    // The corner first, then the whole world while the corner is being traced.
    expect(contours.tracedUnder(corner, 10, () => (ready += 100), jobs)).toBe(false);
    await untilPosted(host, port);
    expect(port.waiting.map((r) => (r.kind === 'contours' ? r.tiles.length : r.kind))).toEqual([1]);
    expect(contours.tracedUnder(whole, 10, () => (ready += 1), jobs)).toBe(false);
    await runAll(host, port);
    expect(ready).toBe(1);
    expect(contours.tracedUnder(whole, 10, () => (ready += 1), jobs)).toBe(true);
    expect(strokes(contours, whole, 10)).toEqual(strokes(layer().contours, whole, 10));
  });

  it('leaves a stopped tracing without paths or a call back', async () => {
    const port = new FakeWorkerPort();
    const { contours, paths, host, jobs } = layer(port);
    const ready = vi.fn();
    contours.tracedUnder(whole, 10, ready, jobs);
    await untilPosted(host, port);
    contours.stopTracing();
    await runAll(host, port);
    expect([paths.length, ready.mock.calls.length]).toEqual([0, 0]);
  });

  it('leaves the view to the draw once the worker fails, which strokes the same lines', async () => {
    const port = new FakeWorkerPort();
    const { contours, paths, host, jobs } = layer(port);
    const ready = vi.fn();
    contours.tracedUnder(whole, 10, ready, jobs);
    await untilPosted(host, port);
    await port.fail();
    await runAll(host, port);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(paths).toEqual([]);
    expect(contours.tracedUnder(whole, 10, ready, jobs)).toBe(true);
    expect(strokes(contours, whole, 10)).toEqual(strokes(layer().contours, whole, 10));
  });
});
