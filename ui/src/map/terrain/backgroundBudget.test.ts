// The 50 ms aim, guarded without timing: the terrain's work for a whole
// world is done by the worker, and what the page itself does about it (the
// heights read in, the worker's lines made into paths) runs on a scheduler
// whose clock moves only by the work each slice reports; no slice may hold
// the main thread past the budget.

import { describe, expect, it, vi } from 'vitest';
import { Scheduler, stretchBudget } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { FakeWorkerPort, settle } from '../../testing/fakeTerrainWorker';
import { RecordingPath } from '../../testing/recordingContext';
import type { SnapshotHeightmap } from '../../types/answers';
import { warmFonts } from '../../views/logic/fontWarmup';
import { ContourLayer } from './contourLayer';
import { hillshadeInTurns, type HillshadeImage } from './reliefLayer';
import { TerrainWorkerClient } from './workerClient';
import { Transform } from '../transform';

/** A 4096 m world's grid of 8 m cells, rolling hills, its heights as the JSON answer gives them. */
function worldGrid(): SnapshotHeightmap {
  const n = 513;
  const heights: number[] = [];
  for (let j = 0; j < n; j += 1) for (let i = 0; i < n; i += 1) heights.push(Math.round(60 * Math.sin(i / 17) * Math.cos(j / 23)));
  return { width: n, height: n, cell_meters: 8, world_origin_x: -2048, world_origin_z: -2048, min_y: -60, max_y: 60, heights };
}

describe('background work within the budget', () => {
  it('shades, traces and warms a whole world in slices none of which holds the main thread past the budget', async () => {
    vi.stubGlobal('ImageData', class { constructor(readonly data: Uint8ClampedArray) {} });
    try {
      const host = new FakeHost();
      const jobs = new Scheduler(host);
      const hm = worldGrid();
      const port = new FakeWorkerPort();
      const worker = new TerrainWorkerClient(port);
      const done: string[] = [];
      const makeCanvas = (width: number, height: number) => ({ canvas: { width, height } as HillshadeImage, context: { putImageData: () => {} } });
      expect(hillshadeInTurns(hm, () => done.push('relief'), { jobs, makeCanvas, worker })).toBeUndefined();
      const contours = new ContourLayer(hm, () => new RecordingPath(), worker);
      // The whole world on a window-sized canvas: every tile of the grid.
      const whole = new Transform(1200, 800, 600, 400, 0, 0, 4096 / 800);
      expect(contours.tracedUnder(whole, 50, () => done.push('contours'), jobs)).toBe(false);
      const fonts = warmFonts(document.createElement('div'), undefined, jobs).then(() => done.push('fonts'));
      const asked: string[] = [];
      for (let i = 0; i < 100 && (host.waiting.tasks > 0 || port.waiting.length > 0); i += 1) {
        host.drainTasks();
        await settle();
        asked.push(...port.waiting.map((request) => request.kind));
        await port.answer();
      }
      await fonts;
      expect(done.sort()).toEqual(['contours', 'fonts', 'relief']);
      expect(asked.sort()).toEqual(['contours', 'relief']);
      const slices = host.stretches.filter((s) => s.kind === 'slice');
      // The heights, the 256 tiles made into paths and the fonts each take slices of their own.
      expect(slices.length).toBeGreaterThan(5);
      expect(slices.filter((s) => s.ms > stretchBudget)).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
