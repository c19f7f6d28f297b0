import { describe, expect, it, vi } from 'vitest';
import { recordingContext } from '../../testing/recordingContext';
import type { SnapshotHeightmap } from '../../types/answers';
import { noData } from './heights';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { FakeWorkerPort, settle } from '../../testing/fakeTerrainWorker';
import { heightGrid } from '../../testing/heightGrid';
import { recordingReliefCanvas } from '../../testing/reliefCanvas';
import { drawOverWorld, hillshadeInTurns } from './reliefLayer';
import { shadeHeightmap } from './reliefShade';
import { TerrainWorkerClient } from './workerClient';
import { Transform } from '../transform';

/** A heightmap of rows given bottom (lowest Z) first. */
function grid(rows: number[][], cell = 8): SnapshotHeightmap {
  return heightGrid(rows, cell);
}

/** A 7 × 5 slope with holes inside and on the edges, so every edge meets neighbours from both sides. */
function holedSlope(): SnapshotHeightmap {
  const rows = Array.from({ length: 5 }, (_, r) => Array.from({ length: 7 }, (_, c) => 3 * c + 5 * r + ((c * r) % 4) * 2));
  rows[0][3] = noData;
  rows[2][0] = noData;
  rows[2][4] = noData;
  rows[4][6] = noData;
  return grid(rows);
}

describe('hillshadeInTurns', () => {
  /** A canvas factory keeping the pixels put into each image, a task queue run by hand, and a worker answered by hand. */
  function harness() {
    const host = new FakeHost();
    const port = new FakeWorkerPort();
    return { ...recordingReliefCanvas(), host, jobs: new Scheduler(host), port, worker: new TerrainWorkerClient(port) };
  }

  /** Runs the queue and the worker until neither has anything left; gives the turns of the queue and the requests answered. */
  async function runAll(host: FakeHost, port: FakeWorkerPort, each: () => void = () => {}): Promise<{ turns: number; asked: number }> {
    let turns = 0;
    let asked = 0;
    while (host.waiting.tasks > 0 || port.waiting.length > 0) {
      each();
      if (host.waiting.tasks > 0) {
        host.runTasks();
        turns += 1;
      }
      await settle();
      asked += port.waiting.length;
      await port.answer();
    }
    return { turns, asked };
  }

  // Which grids the worker shades: every one bigger than a slice; the same pixels either way.
  const thresholds = [
    { name: 'OneCellASlice', cells: 1, byWorker: true },
    { name: 'ARowASlice', cells: 7, byWorker: true },
    { name: 'TwoRowsWithARemainder', cells: 15, byWorker: true },
    { name: 'ExactlyTheGrid', cells: 35, byWorker: false },
    { name: 'WholeGridInOne', cells: 1000, byWorker: false },
  ];
  for (const { name, cells, byWorker } of thresholds) {
    it(`gives the same pixels as the whole computation: ${name}`, async () => {
      const { put, makeCanvas, host, jobs, port, worker } = harness();
      const hm = holedSlope();
      const ready = vi.fn();
      const settings = { makeCanvas, jobs, cellsPerSlice: cells, worker };
      const first = hillshadeInTurns(hm, ready, settings);
      expect(first === undefined).toBe(byWorker);
      const { asked } = await runAll(host, port);
      expect(asked).toBe(byWorker ? 1 : 0);
      expect(ready).toHaveBeenCalledTimes(byWorker ? 1 : 0);
      expect(put.get(hillshadeInTurns(hm, vi.fn(), settings)!)).toEqual(Array.from(shadeHeightmap(hm)));
      expect(put.size).toBe(1);
      vi.unstubAllGlobals();
    });
  }

  it('returns a small grid at once, the same image every time, without calling back', () => {
    const { put, makeCanvas, host, jobs } = harness();
    const hm = holedSlope();
    const ready = vi.fn();
    const image = hillshadeInTurns(hm, ready, { makeCanvas, jobs });
    expect(image).not.toBeUndefined();
    expect(put.get(image!)).toEqual(Array.from(shadeHeightmap(hm)));
    expect(hillshadeInTurns(hm, ready, { makeCanvas, jobs })).toBe(image);
    expect(host.waiting.tasks).toBe(0);
    expect(ready).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('shades a big grid by the worker, the heights read in a task first, tells every caller once, then gives the same pixels as the whole computation', async () => {
    const { put, makeCanvas, host, jobs, port, worker } = harness();
    const hm = holedSlope();
    const settings = { makeCanvas, jobs, cellsPerSlice: 7, worker };
    const first = vi.fn();
    const second = vi.fn();
    expect(hillshadeInTurns(hm, first, settings)).toBeUndefined();
    expect(hillshadeInTurns(hm, second, settings)).toBeUndefined();
    expect(port.waiting).toEqual([]);
    const { turns, asked } = await runAll(host, port, () => expect(first).not.toHaveBeenCalled());
    // The heights read in and that job's end, one request, and the pixels handed over: none in the call itself.
    expect([turns, asked]).toEqual([2, 1]);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
    const image = hillshadeInTurns(hm, vi.fn(), settings);
    expect(put.get(image!)).toEqual(Array.from(shadeHeightmap(hm)));
    expect(put.size).toBe(1);
    vi.unstubAllGlobals();
  });

  it('gives null for an empty grid', () => {
    expect(hillshadeInTurns({ ...grid([[1]]), width: 0, height: 0, heights: [] }, vi.fn())).toBeNull();
  });
});

describe('drawOverWorld', () => {
  it('stretches the image over the world square with the given alpha and smoothing', () => {
    const rec = recordingContext();
    const t = new Transform(800, 600, 0, 0, 0, 0, 4);
    const image = {} as CanvasImageSource;
    drawOverWorld(rec.ctx, image, t, 4096, 0.65);
    expect(rec.calls('drawImage')).toEqual([[image, 400 - 512, 300 - 512, 1024, 1024]]);
    expect(rec.sets('imageSmoothingEnabled')).toEqual([true]);
    expect(rec.sets('imageSmoothingQuality')).toEqual(['low']);
    expect(rec.sets('globalAlpha')).toEqual([0.65]);
    expect(rec.log[0].op).toBe('save');
    expect(rec.log.at(-1)!.op).toBe('restore');
  });
});
