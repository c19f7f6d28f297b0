import { describe, expect, it, vi } from 'vitest';
import { ImageDataStandIn } from '../../testing/mapStage';
import { recordingContext } from '../../testing/recordingContext';
import { Raster } from './raster';
import { offscreenSurface, RasterLayer, type Surface } from './rasterLayer';
import { Transform } from '../transform';

/** A layer whose surface records what is uploaded to it. */
function layer(margin: number) {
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

// A 400 × 300 canvas at ratio 2 (800 × 600 device pixels).
const at = (panX: number, panY: number, m = 1) => new Transform(400, 300, 0, 0, panX, panY, m, 2);

/** Inks all of what `raster` paints now. */
function inkAll(raster: Raster): void {
  const b = raster.bounds;
  raster.fillRect(b.left, b.top, b.right - b.left, b.bottom - b.top, { r: 9, g: 9, b: 9, a: 1 });
}

/** The source rectangles and canvas destinations of the blits. */
const blits = (rec: ReturnType<typeof recordingContext>) => rec.calls('drawImage').map((args) => args.slice(1));

describe('RasterLayer', () => {
  it('paints the canvas and its margin once, and blits it shifted while the pan stays within the margin', () => {
    const { layer: dense, surfaces, puts } = layer(100);
    const rec = recordingContext();
    let paints = 0;
    const paint = (raster: Raster, t: Transform) => {
      paints += 1;
      // 800 + 1 + 2 × 200 device pixels wide; the canvas origin lies 100 CSS pixels in.
      expect([raster.width, raster.height]).toEqual([1201, 1001]);
      expect(t.screenX(0) - 100).toBe(200);
      inkAll(raster);
    };
    expect(dense.draw(rec.ctx, at(0, 0), ['data'], paint)).toBe(true);
    expect(dense.draw(rec.ctx, at(40, -100), ['data'], paint)).toBe(false);
    expect(paints).toBe(1);
    expect(surfaces).toHaveLength(1);
    expect(puts).toEqual([[0, 0, 1201, 1001]]);
    expect(blits(rec)).toEqual([
      [200, 200, 800, 600, 0, 0, 400, 300],
      // Panned 40 px right and 100 up: the canvas shows the raster 40 px further left and 100 lower.
      [120, 400, 800, 600, 0, 0, 400, 300],
    ]);
    expect(rec.sets('imageSmoothingEnabled')).toEqual([false, true, false, true]);
  });

  it('blits only where the store holds ink, and nothing while it holds none', () => {
    const { layer: sparse } = layer(100);
    const rec = recordingContext();
    sparse.draw(rec.ctx, at(0, 0), ['none'], () => {});
    expect(blits(rec)).toEqual([]);
    // A 10 × 5 CSS px mark 30 px right of the canvas's top left corner (100 px into the store) and 20
    // down: 20 × 10 device pixels.
    sparse.draw(rec.ctx, at(0, 0), ['mark'], (raster) => raster.fillRect(100 + 30, 100 + 20, 10, 5, { r: 9, g: 9, b: 9, a: 1 }));
    expect(blits(rec)).toEqual([[260, 240, 20, 10, 30, 20, 10, 5]]);
  });

  it('paints afresh on a new key, scale, centre or size', () => {
    const { layer: dense } = layer(100);
    const rec = recordingContext();
    let paints = 0;
    const paint = () => void (paints += 1);
    const views = [
      [at(0, 0), ['a', 1]],
      [at(0, 0), ['a', 2]],
      [at(0, 0, 2), ['a', 2]],
      [new Transform(400, 300, 5, 0, 0, 0, 2, 2), ['a', 2]],
      [new Transform(401, 300, 5, 0, 0, 0, 2, 2), ['a', 2]],
    ] as const;
    for (const [t, key] of views) dense.draw(rec.ctx, t, key, paint);
    expect(paints).toBe(5);
    dense.invalidate();
    dense.draw(rec.ctx, views[4][0], views[4][1], paint);
    expect(paints).toBe(6);
  });

  it('draws nothing when no surface can be made', () => {
    const dense = new RasterLayer(10, () => null);
    const rec = recordingContext();
    expect(dense.draw(rec.ctx, at(0, 0), [], () => {})).toBe(false);
    expect(rec.log).toEqual([]);
  });
});

describe('RasterLayer panning far and zooming', () => {
  it('paints only the strip that comes into view, where the wrapped surface has room for it', () => {
    const { layer: dense, puts } = layer(50);
    const rec = recordingContext();
    const strips: number[][] = [];
    const paint = (raster: Raster) => {
      const b = raster.bounds;
      strips.push([b.left * 2, b.top * 2, b.right * 2, b.bottom * 2]);
      inkAll(raster);
    };
    dense.draw(rec.ctx, at(0, 0), [], paint);
    // 230 px to the left: the canvas moves right over the painted area, 360 device pixels past it.
    expect(dense.draw(rec.ctx, at(-230, 0), [], paint)).toBe(true);
    // Raster 1001 × 801; painted globally [0, 1001): the canvas now starts at 100 + 460 = 560.
    expect(strips).toEqual([
      [0, 0, 1001, 801],
      [0, 0, 460, 801],
    ]);
    expect(puts.at(-1)).toEqual([0, 0, 460, 801]);
    // The blit wraps: 441 device pixels from 560, the remaining 359 from 0.
    expect(blits(rec).at(-2)).toEqual([560, 100, 441, 600, 0, 0, 220.5, 300]);
    expect(blits(rec).at(-1)).toEqual([0, 100, 359, 600, 220.5, 0, 179.5, 300]);
  });

  it('keeps each world point in its place on the wrapped surface', () => {
    const { layer: dense } = layer(50);
    const rec = recordingContext();
    let held: Raster | null = null;
    // A 1 m square at world x = 0, 100, … 900 on z = 0; 1 m/px at ratio 2.
    const squares = (raster: Raster, t: Transform) => {
      held = raster;
      for (let x = 0; x < 1000; x += 100) raster.fillRect(t.screenX(x), t.screenY(0), 1, 1, { r: 9, g: 9, b: 9, a: 1 });
    };
    dense.draw(rec.ctx, at(0, 0), [], squares);
    dense.draw(rec.ctx, at(-230, 0), [], squares);
    dense.draw(rec.ctx, at(-470, 0), [], squares);
    const raster = held!;
    // Global device x of world x: (50 + 200 + x) × 2, wrapped at 1001.
    for (const x of [300, 400, 500, 600]) {
      const g = ((50 + 200 + x) * 2) % 1001;
      // Row: (50 + 150) × 2, the canvas middle.
      expect(raster.pixel(g, 400)[3]).toBe(255);
      expect(raster.pixel((g + 4) % 1001, 400)[3]).toBe(0);
    }
  });

  it('paints only the canvas while the scale changes, and the margin with the first pan after', () => {
    const { layer: dense, puts } = layer(100);
    const rec = recordingContext();
    const fill = () => {};
    dense.draw(rec.ctx, at(0, 0, 1), [], fill);
    dense.draw(rec.ctx, at(0, 0, 1.1), [], fill);
    dense.draw(rec.ctx, at(0, 0, 1.21), [], fill);
    dense.draw(rec.ctx, at(1, 0, 1.21), [], fill);
    expect(puts.slice(0, 3)).toEqual([
      [0, 0, 1201, 1001],
      [200, 200, 800, 600],
      [200, 200, 800, 600],
    ]);
    // Then the ring around the canvas (cut where the surface wraps): everything but the canvas itself.
    const ring = puts.slice(3).reduce((sum, [, , w, h]) => sum + w * h, 0);
    expect(ring).toBe(1201 * 1001 - 800 * 600);
  });
});

describe('offscreenSurface', () => {
  it('uploads only what changed in its raster since the last upload', () => {
    vi.stubGlobal('ImageData', ImageDataStandIn);
    try {
      const uploads: { rect: number[]; alpha: number[] }[] = [];
      const context = {
        putImageData(image: ImageData, _dx: number, _dy: number, x: number, y: number, w: number, h: number) {
          const alpha: number[] = [];
          for (let row = y; row < y + h; row += 1) for (let col = x; col < x + w; col += 1) alpha.push(image.data[(row * image.width + col) * 4 + 3]);
          uploads.push({ rect: [x, y, w, h], alpha });
        },
      };
      const surface = offscreenSurface(20, 10, () => ({ canvas: {} as OffscreenCanvas, context: context as unknown as OffscreenCanvasRenderingContext2D }))!;
      const raster = new Raster(20, 10, 1);
      surface.put(raster, 0, 0, 20, 10);
      expect(uploads).toEqual([]);
      raster.fillRect(3, 2, 2, 1, { r: 255, g: 0, b: 0, a: 1 });
      surface.put(raster, 0, 0, 20, 10);
      expect(uploads).toEqual([{ rect: [3, 2, 2, 1], alpha: [255, 255] }]);
      surface.put(raster, 0, 0, 20, 10);
      expect(uploads).toHaveLength(1);
      // A clear of what was painted goes up too, as transparent pixels.
      raster.clearRect(0, 0, 20, 10);
      surface.put(raster, 0, 0, 20, 10);
      expect(uploads[1]).toEqual({ rect: [3, 2, 2, 1], alpha: [0, 0] });
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('RasterLayer while the view moves', () => {
  // A 40 × 30 canvas at ratio 2: 80 × 60 device pixels, 20 of margin around.
  const small = (m = 1, panX = 0) => new Transform(40, 30, 0, 0, panX, 0, m, 2);
  const pad = 20;

  /** A layer on a clock that each paint moves on by `cost` ms, with what it blits from and the rasters painted. */
  function timedLayer(cost: number) {
    let time = 0;
    const images: CanvasImageSource[] = [];
    const surface = (width: number, height: number): Surface => {
      const image = { width, height } as unknown as CanvasImageSource;
      images.push(image);
      return { image, put: () => {} };
    };
    const made = new RasterLayer(10, surface, () => time);
    let last: Raster | null = null;
    /** Squares of a colour at world x = -15, -5, 5, 15: which colour is the key's. */
    const squares = (shade: number) => (raster: Raster, t: Transform) => {
      last = raster;
      time += cost;
      for (const x of [-15, -5, 5, 15]) raster.fillCircle(t.screenX(x), t.screenY(x / 2), 3, { r: shade, g: 40, b: 200, a: 0.7 });
    };
    return {
      layer: made,
      images,
      squares,
      /** The raster of the last paint. */
      get raster() {
        return last!;
      },
    };
  }

  const moving = () => {
    const frame = { moving: true, asked: 0, again: () => void (frame.asked += 1) };
    return frame;
  };

  it('shows what it holds while a fresh paint is spread over frames, then the same pixels as a paint at once', () => {
    const held = timedLayer(2);
    const rec = recordingContext();
    held.layer.draw(rec.ctx, small(), ['a'], held.squares(10));
    const frame = moving();
    const shownFrom: CanvasImageSource[] = [];
    let frames = 0;
    do {
      const asked = frame.asked;
      held.layer.draw(rec.ctx, small(), ['b'], held.squares(250), { frame });
      shownFrom.push(rec.calls('drawImage').at(-1)![0] as CanvasImageSource);
      frames += 1;
      if (frame.asked === asked) break;
    } while (frames < 100);
    // Two 8-row bands per frame within a 3 ms budget at 2 ms a band: 60 rows in four frames.
    expect(frames).toBe(4);
    expect(shownFrom.slice(0, 3).every((image) => image === held.images[0])).toBe(true);
    expect(shownFrom[3]).toBe(held.images[1]);

    const once = timedLayer(0);
    once.layer.draw(rec.ctx, small(), ['b'], once.squares(250));
    for (let y = pad; y < pad + 60; y += 1) {
      for (let x = pad; x < pad + 80; x += 1) expect(held.raster.pixel(x, y)).toEqual(once.raster.pixel(x, y));
    }
    // At rest with the same key: nothing more to paint.
    expect(held.layer.draw(rec.ctx, small(), ['b'], held.squares(250))).toBe(false);
  });

  it('leaves a fresh paint at rest to the next frame, once, when the frame has drawn a while already', () => {
    const held = timedLayer(0);
    const rec = recordingContext();
    const late = (spent: number) => {
      const frame = { moving: false, spent, asked: 0, again: () => void (frame.asked += 1) };
      return frame;
    };
    let paints = 0;
    const paint = (raster: Raster, t: Transform) => {
      paints += 1;
      held.squares(10)(raster, t);
    };
    // Nothing held yet: nothing is shown, and another frame is asked for.
    const first = late(20);
    expect(held.layer.draw(rec.ctx, small(), ['a'], paint, { frame: first })).toBe(false);
    expect([paints, first.asked, rec.calls('drawImage').length]).toEqual([0, 1, 0]);
    // The next frame paints even when it too has drawn a while.
    expect(held.layer.draw(rec.ctx, small(), ['a'], paint, { frame: late(20) })).toBe(true);
    expect(paints).toBe(1);
    // A new key late in a frame: what is held stands in for one frame.
    const second = late(15);
    expect(held.layer.draw(rec.ctx, small(), ['b'], paint, { frame: second })).toBe(false);
    expect([paints, second.asked]).toEqual([1, 1]);
    expect(rec.calls('drawImage').at(-1)![0]).toBe(held.images[0]);
    // Early in a frame, at once.
    expect(held.layer.draw(rec.ctx, small(), ['c'], paint, { frame: late(3) })).toBe(true);
    expect(paints).toBe(2);
  });

  it('paints at once when the view settles before a spread paint is done', () => {
    const held = timedLayer(2);
    const rec = recordingContext();
    held.layer.draw(rec.ctx, small(), ['a'], held.squares(10));
    const frame = moving();
    held.layer.draw(rec.ctx, small(), ['b'], held.squares(250), { frame });
    expect(frame.asked).toBe(1);
    const still = { moving: false, asked: 0, again: () => void (still.asked += 1) };
    expect(held.layer.draw(rec.ctx, small(), ['b'], held.squares(250), { frame: still })).toBe(true);
    expect(still.asked).toBe(0);
    expect(rec.calls('drawImage').at(-1)![0]).toBe(held.images[0]);
    // The dot at world (5, 2.5) in the new colour, not the held one.
    expect(held.raster.pixel(pad + 40 + 10, pad + 30 - 5)[0]).toBeGreaterThan(200);
  });

  it('shows the held paint scaled, smoothed, while the scale changes', () => {
    const held = timedLayer(2);
    const rec = recordingContext();
    held.layer.draw(rec.ctx, small(1), ['a'], held.squares(10));
    rec.clear();
    held.layer.draw(rec.ctx, small(2), ['a'], held.squares(10), { frame: moving() });
    // Zoomed out twice: the whole store (121 × 101 device pixels, the canvas 20 in) lands on
    // 30.25 × 25.25 CSS px around the canvas middle.
    expect(blits(rec)).toEqual([[0, 0, 121, 101, 5, 2.5, 30.25, 25.25]]);
    expect(rec.sets('imageSmoothingEnabled')).toEqual([true, true]);
  });

  it('tops the painted area up by thin strips during a drag', () => {
    const { layer: dense } = layer(50);
    const rec = recordingContext();
    const widths: number[] = [];
    const paint = (raster: Raster) => {
      const b = raster.bounds;
      widths.push((b.right - b.left) * 2);
    };
    dense.draw(rec.ctx, at(0, 0), [], paint);
    const frame = moving();
    for (let step = 1; step <= 30; step += 1) dense.draw(rec.ctx, at(-10 * step, 0), [], paint, { frame });
    // 300 px dragged, 20 device pixels a frame: no strip much wider than one frame's travel and the lead.
    expect(widths.length).toBeGreaterThan(5);
    expect(Math.max(...widths.slice(1))).toBeLessThanOrEqual(32 + 20 + 1);
    expect(frame.asked).toBe(0);
  });
});
