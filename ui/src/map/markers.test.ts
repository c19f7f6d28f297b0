import { describe, expect, it } from 'vitest';
import { recordingContext } from '../testing/recordingContext';
import type { PlayerRow, StructureRow } from '../types/answers';
import { batteryStructureColors, drawPlayer, oresStructureColors, paintStructures, structureSide, StructureMarkers } from './markers';
import { RasterLayer } from './layers/rasterLayer';
import { Raster } from './layers/raster';
import { Transform } from './transform';

const structure = (x: number | null, z: number | null, is_frame = false): StructureRow => ({
  reference_id: '1',
  prefab: 'StructureWall',
  x,
  y: 0,
  z,
  is_frame,
});

const player = (x: number | null, z: number | null): PlayerRow => ({ reference_id: '9', custom_name: 'Ada', x, y: 0, z, state: 'Alive' });

/** Records the squares a structure layer asks for. */
function squares(t: Transform, rows: StructureRow[]) {
  const calls: number[][] = [];
  const raster = new Raster(t.width, t.height, 1);
  raster.fillRect = (x, y, w, h, color) => void calls.push([x, y, w, h, color.a]);
  paintStructures(raster, t, rows, oresStructureColors);
  return calls;
}

describe('structure markers', () => {
  it('sizes squares by scale', () => {
    const rows = [
      [0.1, 6],
      [0.25, 6],
      [0.5, 3],
      [0.75, 2],
      [1, 2],
    ];
    for (const [m, side] of rows) expect(structureSide(m)).toBe(side);
  });

  it('draws centred squares in list order, frames in their colour, skipping those that cannot show', () => {
    // 1 m/px, world (0, 0) at canvas (100, 50); a 2 px square shows while its centre is within 1 px of the raster.
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    const calls = squares(t, [structure(0, 0, true), structure(-101, 0), structure(-102, 0), structure(0, 51), structure(0, 52), structure(1, 1)]);
    expect(calls).toEqual([
      [99, 49, 2, 2, 0.55],
      [-2, 49, 2, 2, 0.32],
      [99, -2, 2, 2, 0.32],
      [100, 48, 2, 2, 0.32],
    ]);
  });

  it('paints only the structures that reach into the clip', () => {
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    const calls: number[][] = [];
    const raster = new Raster(200, 100, 1);
    raster.clipTo(150, 0, 200, 100);
    raster.fillRect = (x, y) => void calls.push([x, y]);
    paintStructures(raster, t, [structure(0, 0), structure(48, 0), structure(49, 0), structure(90, 0)], oresStructureColors);
    expect(calls).toEqual([
      [148, 49],
      [189, 49],
    ]);
  });

  it('skips rows without a finite x or z', () => {
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    expect(squares(t, [structure(null, 0), structure(0, null), structure(Number.NaN, 0)])).toEqual([]);
  });
});

describe('StructureMarkers', () => {
  it('paints its own layer once per list and colours, then blits it', () => {
    let puts = 0;
    const markers = new StructureMarkers(new RasterLayer(50, () => ({ image: {} as CanvasImageSource, put: () => void (puts += 1) })));
    const rec = recordingContext();
    const rows = [structure(0, 0)];
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    markers.draw(rec.ctx, t, rows, batteryStructureColors);
    markers.draw(rec.ctx, new Transform(200, 100, 0, 0, 20, 0, 1), rows, batteryStructureColors);
    expect(puts).toBe(1);
    markers.draw(rec.ctx, t, rows, oresStructureColors);
    expect(puts).toBe(2);
    expect(rec.calls('drawImage')).toHaveLength(3);
  });
});

describe('player marker', () => {
  it('draws the cross and the ring, and shows a player 6 px off the edge', () => {
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    const rec = recordingContext();
    drawPlayer(rec.ctx, t, player(106, 0));
    expect(rec.calls('moveTo')).toEqual([
      [198, 50],
      [206, 42],
    ]);
    expect(rec.calls('lineTo')).toEqual([
      [214, 50],
      [206, 58],
    ]);
    expect(rec.calls('arc')).toEqual([[206, 50, 4, 0, Math.PI * 2]]);
    expect(rec.sets('lineWidth')).toEqual([2, 1.5]);
    expect(rec.sets('strokeStyle')).toEqual(['rgb(80, 220, 240)']);
  });

  it('draws nothing 25 px off the edge or without a position', () => {
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    for (const row of [player(125, 0), player(0, -75), player(null, 0)]) {
      const rec = recordingContext();
      drawPlayer(rec.ctx, t, row);
      expect(rec.log).toEqual([]);
    }
  });
});
