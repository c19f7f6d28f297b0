import { describe, expect, it, vi } from 'vitest';
import { terrainSnapshotFixture } from '../../testing/fixtures';
import { recordingContext, RecordingPath } from '../../testing/recordingContext';
import { ContourLayer } from './contourLayer';
import type { HillshadeImage } from './reliefLayer';
import { CanvasLayer } from '../layers/canvasLayer';
import { TerrainLayer, type TerrainInput } from './terrainLayer';
import { Transform } from '../transform';

describe('TerrainLayer', () => {
  it('draws the relief and the contours once, blits them through a pan, and again when what is shown changes', () => {
    const store = recordingContext();
    const terrain = new TerrainLayer(new CanvasLayer(64, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx })));
    const relief = { width: 4, height: 4 } as HillshadeImage;
    const input: TerrainInput = {
      worldSize: 32,
      relief,
      reliefAlpha: 0.65,
      regions: null,
      contours: new ContourLayer(terrainSnapshotFixture.heightmap, () => new RecordingPath()),
      spacing: 4,
    };
    const rec = recordingContext();
    const reliefDraws = () => store.calls('drawImage').filter((args) => args[0] === relief).length;
    terrain.draw(rec.ctx, new Transform(200, 100, 0, 0, 0, 0, 0.1), input);
    terrain.draw(rec.ctx, new Transform(200, 100, 0, 0, 12, -7, 0.1), input);
    expect(reliefDraws()).toBe(1);
    expect(store.sets('globalAlpha')).toContain(0.65);
    expect(store.calls('stroke').length).toBeGreaterThan(0);
    terrain.draw(rec.ctx, new Transform(200, 100, 0, 0, 12, -7, 0.1), { ...input, spacing: 0 });
    expect(reliefDraws()).toBe(2);
    const blits = rec.calls('drawImage').length;
    terrain.draw(rec.ctx, new Transform(200, 100, 0, 0, 12, -7, 0.1), { ...input, relief: null, spacing: 0 });
    expect(rec.calls('drawImage')).toHaveLength(blits);
  });

  it('makes its store in tasks while nothing is there to draw, and draws into it once the relief is there', () => {
    vi.useFakeTimers();
    try {
      const store = recordingContext();
      let made = 0;
      const terrain = new TerrainLayer(
        new CanvasLayer(64, (width, height) => {
          made += 1;
          return { image: { width, height } as unknown as CanvasImageSource, context: store.ctx };
        }),
      );
      const input: TerrainInput = { worldSize: 32, relief: null, reliefAlpha: 1, regions: null, contours: null, spacing: 0 };
      const t = new Transform(200, 100, 0, 0, 0, 0, 0.1);
      terrain.draw(recordingContext().ctx, t, input);
      terrain.draw(recordingContext().ctx, t, input);
      expect(made).toBe(0);
      vi.runAllTimers();
      // 100 + 1 + 128 rows: two bands of 128 rows, each in a task of its own.
      expect([made, store.calls('clearRect').length]).toEqual([1, 2]);
      const relief = { width: 4, height: 4 } as HillshadeImage;
      terrain.draw(recordingContext().ctx, t, { ...input, relief });
      expect(made).toBe(1);
      expect(store.calls('drawImage').filter((args) => args[0] === relief)).toHaveLength(1);
      // Nothing to draw later is a terrain turned off: no store is made for it.
      terrain.draw(recordingContext().ctx, new Transform(300, 100, 0, 0, 0, 0, 0.1), input);
      vi.runAllTimers();
      expect(made).toBe(1);

      // A map that goes away stops it.
      const gone = new TerrainLayer(
        new CanvasLayer(64, () => {
          made += 1;
          return null;
        }),
      );
      gone.draw(recordingContext().ctx, t, input);
      gone.stop();
      vi.runAllTimers();
      expect(made).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves the contours out of a frame until they are traced between frames, then asks for one frame', async () => {
    vi.useFakeTimers();
    try {
      const store = recordingContext();
      const terrain = new TerrainLayer(new CanvasLayer(64, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx })));
      const input: TerrainInput = {
        worldSize: 32,
        relief: null,
        reliefAlpha: 1,
        regions: null,
        contours: new ContourLayer(terrainSnapshotFixture.heightmap, () => new RecordingPath()),
        spacing: 4,
      };
      const frame = { moving: false, asked: 0, again: () => void (frame.asked += 1) };
      const t = new Transform(200, 100, 0, 0, 0, 0, 0.1);
      terrain.draw(recordingContext().ctx, t, input, frame);
      expect(store.calls('stroke')).toEqual([]);
      expect(frame.asked).toBe(0);
      // The page's worker traces them (a fake one in the test DOM).
      await vi.runAllTimersAsync();
      expect(frame.asked).toBe(1);
      terrain.draw(recordingContext().ctx, t, input, frame);
      expect(store.calls('stroke').length).toBeGreaterThan(0);
      expect(frame.asked).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
