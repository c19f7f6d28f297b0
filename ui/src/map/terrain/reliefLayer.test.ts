import { describe, expect, it, vi } from 'vitest';
import { recordingContext } from '../../testing/recordingContext';
import type { SnapshotHeightmap } from '../../types/answers';
import { noData } from './heights';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
import { heightGrid } from '../../testing/heightGrid';
import { recordingReliefCanvas } from '../../testing/reliefCanvas';
import { drawOverWorld, hillshadeInTurns, hillshadeRamp, shadeHeightmap, shadeInSlices } from './reliefLayer';
import { Transform } from '../transform';

/** A heightmap of rows given bottom (lowest Z) first. */
function grid(rows: number[][], cell = 8): SnapshotHeightmap {
  return heightGrid(rows, cell);
}

/** Pixel (column, image row) of the shaded image. */
function pixel(hm: SnapshotHeightmap, c: number, imageRow: number): number[] {
  const pixels = shadeHeightmap(hm);
  const o = (imageRow * hm.width + c) * 4;
  return Array.from(pixels.slice(o, o + 4));
}

describe('hillshadeRamp', () => {
  it('interpolates its three stops, unrounded, and holds beyond them', () => {
    expect(hillshadeRamp(-1)).toEqual([42, 50, 62]);
    expect(hillshadeRamp(0)).toEqual([42, 50, 62]);
    expect(hillshadeRamp(0.55)).toEqual([128, 110, 90]);
    expect(hillshadeRamp(1)).toEqual([205, 195, 180]);
    expect(hillshadeRamp(2)).toEqual([205, 195, 180]);
    const mid = hillshadeRamp(0.275);
    expect(mid[0]).toBeCloseTo(85, 9);
    expect(mid[1]).toBeCloseTo(80, 9);
    expect(mid[2]).toBeCloseTo(76, 9);
  });
});

describe('shadeHeightmap', () => {
  it('shades flat ground at 0.7071 and truncates: (29, 35, 43)', () => {
    const flat = grid([
      [5, 5, 5],
      [5, 5, 5],
    ]);
    for (let c = 0; c < 3; c += 1) expect(pixel(flat, c, 0)).toEqual([29, 35, 43, 255]);
  });

  it('leaves cells without data fully transparent, and an empty grid wholly so', () => {
    const holes = grid([
      [noData, 5],
      [5, 5],
    ]);
    expect(pixel(holes, 0, 1)).toEqual([0, 0, 0, 0]);
    const none = grid([
      [noData, noData],
      [noData, noData],
    ]);
    expect(Array.from(shadeHeightmap(none)).every((v) => v === 0)).toBe(true);
  });

  it('a neighbour without data reads as the centre height, so the cell beside a hole is shaded flat', () => {
    // Column 0 is level at 0; a hole sits right of the middle cell of row 1.
    const hm = grid([
      [0, 0, 0],
      [0, 0, noData],
      [0, 0, 0],
    ]);
    expect(pixel(hm, 1, 1).slice(0, 3)).toEqual([29, 35, 43]);
  });

  it('puts grid row height - 1 at the top of the image', () => {
    // Row 1 (the higher Z) is high ground: the top image row is the brighter colour.
    const hm = grid([
      [0, 0],
      [100, 100],
    ]);
    const top = pixel(hm, 0, 0);
    const bottom = pixel(hm, 0, 1);
    expect(top[0]).toBeGreaterThan(bottom[0]);
  });

  it('lights slopes that face -X brighter than those facing +X, and keeps the floor 0.15', () => {
    // Ground rising toward +X faces -X (toward the light).
    const risingEast = grid([
      [0, 2, 4],
      [0, 2, 4],
      [0, 2, 4],
    ]);
    const risingWest = grid([
      [4, 2, 0],
      [4, 2, 0],
      [4, 2, 0],
    ]);
    expect(pixel(risingEast, 1, 1)[0]).toBeGreaterThan(pixel(risingWest, 1, 1)[0]);
    // A cliff away from the light: the shade stops at 0.15.
    const cliff = grid(
      [
        [1000, 0, 0],
        [1000, 0, 0],
        [1000, 0, 0],
      ],
      1,
    );
    const [r, g, b] = pixel(cliff, 1, 1);
    expect([r, g, b]).toEqual([Math.trunc(42 * 0.15), Math.trunc(50 * 0.15), Math.trunc(62 * 0.15)]);
  });

  it('reads the edge cell itself for neighbours beyond the grid', () => {
    // A one-cell grid is its own neighbour everywhere: flat.
    expect(pixel(grid([[7]]), 0, 0)).toEqual([29, 35, 43, 255]);
  });
});

/** A 7 × 5 slope with holes inside and on the edges, so every slice border meets neighbours from both sides. */
function holedSlope(): SnapshotHeightmap {
  const rows = Array.from({ length: 5 }, (_, r) => Array.from({ length: 7 }, (_, c) => 3 * c + 5 * r + ((c * r) % 4) * 2));
  rows[0][3] = noData;
  rows[2][0] = noData;
  rows[2][4] = noData;
  rows[4][6] = noData;
  return grid(rows);
}

describe('shading in slices', () => {
  const cases = [
    // The heights read in, then one yield a slice of rows.
    { name: 'OneCellASliceIsOneRow', cells: 1, yields: 6 },
    { name: 'OneRowExactly', cells: 7, yields: 6 },
    { name: 'TwoRowsWithARemainder', cells: 15, yields: 4 },
    { name: 'WholeGridInOne', cells: 1000, yields: 2 },
  ];
  for (const { name, cells, yields } of cases) {
    it(`gives the same pixels as the whole computation: ${name}`, () => {
      const hm = holedSlope();
      const slices = shadeInSlices(hm, cells);
      let yielded = 0;
      let shaded = 0;
      for (let step = slices.next(); ; step = slices.next()) {
        if (step.done === true) {
          expect(Array.from(step.value)).toEqual(Array.from(shadeHeightmap(hm)));
          break;
        }
        if (yielded > 0) shaded += step.value;
        yielded += 1;
      }
      // Each slice says the cells it shaded.
      expect(shaded).toBe(hm.width * hm.height);
      expect(yielded).toBe(yields);
    });
  }
});

describe('hillshadeInTurns', () => {
  /** A canvas factory keeping the pixels put into each image, and a task queue run by hand. */
  function harness() {
    const host = new FakeHost();
    return { ...recordingReliefCanvas(), host, jobs: new Scheduler(host) };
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

  it('shades a big grid a slice per task, tells every caller once, then gives the same pixels as the whole computation', async () => {
    const { put, makeCanvas, host, jobs } = harness();
    const hm = holedSlope();
    const settings = { makeCanvas, jobs, cellsPerSlice: 7 };
    const first = vi.fn();
    const second = vi.fn();
    expect(hillshadeInTurns(hm, first, settings)).toBeUndefined();
    expect(hillshadeInTurns(hm, second, settings)).toBeUndefined();
    let turns = 0;
    while (host.waiting.tasks > 0) {
      expect(first).not.toHaveBeenCalled();
      host.runTasks();
      turns += 1;
    }
    await Promise.resolve();
    // The heights read in, five rows one a task, and the pixels handed over: none in the call itself.
    expect(turns).toBe(7);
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
