import { describe, expect, it } from 'vitest';
import { terrainSnapshotFixture } from '../testing/fixtures';
import { recordingContext, RecordingPath } from '../testing/recordingContext';
import { ContourLayer } from './contours';
import type { HillshadeImage } from './hillshade';
import { CanvasLayer } from './rasterLayer';
import { TerrainLayer, type TerrainInput } from './terrainLayer';
import { Transform } from './transform';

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
});
