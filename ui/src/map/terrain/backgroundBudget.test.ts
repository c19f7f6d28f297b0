// The 50 ms aim, guarded without timing: the terrain's background work for a
// whole world runs on a scheduler whose clock moves only by the work each
// slice reports, and no slice may hold the main thread past the budget.

import { describe, expect, it, vi } from 'vitest';
import { Scheduler, stretchBudget } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { RecordingPath } from '../../testing/recordingContext';
import type { SnapshotHeightmap } from '../../types/answers';
import { warmFonts } from '../../views/logic/fontWarmup';
import { ContourLayer } from './contourLayer';
import { hillshadeInTurns, type HillshadeImage } from './reliefLayer';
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
      const done: string[] = [];
      const makeCanvas = (width: number, height: number) => ({ canvas: { width, height } as HillshadeImage, context: { putImageData: () => {} } });
      expect(hillshadeInTurns(hm, () => done.push('relief'), { jobs, makeCanvas })).toBeUndefined();
      const contours = new ContourLayer(hm, () => new RecordingPath());
      // The whole world on a window-sized canvas: every tile of the grid.
      const whole = new Transform(1200, 800, 600, 400, 0, 0, 4096 / 800);
      expect(contours.tracedUnder(whole, 50, () => done.push('contours'), jobs)).toBe(false);
      const fonts = warmFonts(document.createElement('div'), undefined, jobs).then(() => done.push('fonts'));
      host.drainTasks();
      await fonts;
      expect(done.sort()).toEqual(['contours', 'fonts', 'relief']);
      const slices = host.stretches.filter((s) => s.kind === 'slice');
      expect(slices.length).toBeGreaterThan(50);
      expect(slices.filter((s) => s.ms > stretchBudget)).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
