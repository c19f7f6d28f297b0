import { describe, expect, it } from 'vitest';
import { recordingContext } from '../testing/recordingContext';
import type { Raster } from './raster';
import { RasterLayer, type Surface } from './rasterLayer';
import { Transform } from './transform';

function layer(margin = 100) {
  const puts: number[][] = [];
  const surfaces: Surface[] = [];
  const made = new RasterLayer(margin, (width, height) => {
    const surface: Surface = {
      image: { width, height } as unknown as CanvasImageSource,
      put: (_raster, x, y, w, h) => void puts.push([x, y, w, h]),
    };
    surfaces.push(surface);
    return surface;
  });
  return { layer: made, puts, surfaces };
}

const at = (panX: number, panY: number, m = 1) => new Transform(400, 300, 0, 0, panX, panY, m, 2);

describe('RasterLayer', () => {
  it('paints once and blits the surface shifted while only the pan moves within the margin', () => {
    const { layer: dense, surfaces } = layer();
    const rec = recordingContext();
    let paints = 0;
    const paint = (raster: Raster, t: Transform) => {
      paints += 1;
      // The surface spans the canvas and the margin on each side.
      expect([t.width, t.height, raster.width, raster.height]).toEqual([600, 500, 1200, 1000]);
      raster.fillRect(t.screenX(0), t.screenY(0), 1, 1, { r: 1, g: 2, b: 3, a: 1 });
    };
    expect(dense.draw(rec.ctx, at(0, 0), ['data'], paint)).toBe(true);
    expect(dense.draw(rec.ctx, at(40, -100), ['data'], paint)).toBe(false);
    expect(paints).toBe(1);
    expect(surfaces).toHaveLength(1);
    const [first, second] = rec.calls('drawImage');
    expect(first.slice(1)).toEqual([200, 200, 800, 600, 0, 0, 400, 300]);
    // Panned 40 px right and 100 up: the surface is read 40 px further left and 100 lower.
    expect(second.slice(1)).toEqual([120, 400, 800, 600, 0, 0, 400, 300]);
    expect(rec.sets('imageSmoothingEnabled')).toEqual([false, true, false, true]);
  });

  it('repaints past the margin, on a new key, scale, centre or size', () => {
    const { layer: dense } = layer();
    const rec = recordingContext();
    let paints = 0;
    const paint = () => void (paints += 1);
    dense.draw(rec.ctx, at(0, 0), ['a', 1], paint);
    dense.draw(rec.ctx, at(101, 0), ['a', 1], paint);
    expect(paints).toBe(2);
    dense.draw(rec.ctx, at(101, 0), ['a', 2], paint);
    dense.draw(rec.ctx, at(101, 0, 2), ['a', 2], paint);
    dense.draw(rec.ctx, new Transform(400, 300, 5, 0, 101, 0, 2, 2), ['a', 2], paint);
    dense.draw(rec.ctx, new Transform(401, 300, 5, 0, 101, 0, 2, 2), ['a', 2], paint);
    expect(paints).toBe(6);
    dense.invalidate();
    dense.draw(rec.ctx, new Transform(401, 300, 5, 0, 101, 0, 2, 2), ['a', 2], paint);
    expect(paints).toBe(7);
  });

  it('puts what was painted and what was painted before, so old shapes are cleared', () => {
    const { layer: dense, puts } = layer(0);
    const rec = recordingContext();
    const square = (x: number) => (raster: Raster) => raster.fillRect(x, 10, 10, 10, { r: 0, g: 0, b: 0, a: 1 });
    dense.draw(rec.ctx, at(0, 0), [1], square(10));
    dense.draw(rec.ctx, at(0, 0), [2], square(100));
    expect(puts).toEqual([
      [20, 20, 20, 20],
      [20, 20, 200, 20],
    ]);
  });

  it('draws nothing when no surface can be made', () => {
    const dense = new RasterLayer(10, () => null);
    const rec = recordingContext();
    expect(dense.draw(rec.ctx, at(0, 0), [], () => {})).toBe(false);
    expect(rec.log).toEqual([]);
  });
});
