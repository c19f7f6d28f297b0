import { describe, expect, it } from 'vitest';
import { recordingContext } from '../../testing/recordingContext';
import { CanvasLayer } from './canvasLayer';
import { Transform } from '../transform';

// A 400 × 300 canvas at ratio 2 (800 × 600 device pixels).
const at = (panX: number, panY: number, m = 1) => new Transform(400, 300, 0, 0, panX, panY, m, 2);

/** The source rectangles and canvas destinations of the blits. */
const blits = (rec: ReturnType<typeof recordingContext>) => rec.calls('drawImage').map((args) => args.slice(1));

describe('CanvasLayer', () => {
  it('draws each piece in CSS pixels inside its own clip, and blits it while the pan stays within the margin', () => {
    const store = recordingContext();
    const layer = new CanvasLayer(50, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx }));
    const rec = recordingContext();
    const paints: number[] = [];
    const paint = (_ctx: CanvasRenderingContext2D, t: Transform) => void paints.push(t.screenX(0));
    layer.draw(rec.ctx, at(0, 0), ['a'], paint);
    layer.draw(rec.ctx, at(20, 10), ['a'], paint);
    // One piece: the whole store (800 + 1 + 200 by 600 + 1 + 200), the canvas 50 CSS px in.
    expect(paints).toEqual([250]);
    expect(store.calls('rect')).toEqual([[0, 0, 1001, 801]]);
    expect(store.calls('setTransform')).toEqual([
      [1, 0, 0, 1, 0, 0],
      [2, 0, 0, 2, 0, 0],
    ]);
    expect(store.log.map((entry) => entry.op).filter((op) => op === 'save' || op === 'restore')).toEqual(['save', 'restore']);
    expect(blits(rec).map((b) => b.slice(0, 2))).toEqual([
      [100, 100],
      [60, 80],
    ]);
    // Far to the left: only the strip that comes into view is drawn, clipped to it.
    layer.draw(rec.ctx, at(-230, 0), ['a'], paint);
    expect(store.calls('rect').at(-1)).toEqual([0, 0, 460, 801]);
    expect(paints).toHaveLength(2);
  });

  it('clears only where it has painted before: a new store is clear already', () => {
    const store = recordingContext();
    const layer = new CanvasLayer(50, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx }));
    const rec = recordingContext();
    const paint = () => {};
    // The first paint covers the whole store without clearing it; a new key clears what it painted.
    layer.draw(rec.ctx, at(0, 0), ['a'], paint);
    expect(store.calls('clearRect')).toEqual([]);
    layer.draw(rec.ctx, at(0, 0), ['b'], paint);
    expect(store.calls('clearRect')).toEqual([[0, 0, 1001, 801]]);
    // A store of another size starts clear again.
    layer.draw(rec.ctx, new Transform(300, 200, 0, 0, 0, 0, 1, 2), ['b'], paint);
    expect(store.calls('clearRect')).toHaveLength(1);
  });
});

describe('CanvasLayer made ahead', () => {
  it('makes its store before the first paint and clears it a band a step, and the paint uses that store', () => {
    const store = recordingContext();
    let made = 0;
    const layer = new CanvasLayer(50, (width, height) => {
      made += 1;
      return { image: { width, height } as unknown as CanvasImageSource, context: store.ctx };
    });
    const step = layer.prepare(at(0, 0), 300)!;
    expect(made).toBe(1);
    const steps = [step(), step(), step()];
    // 801 rows: two bands of 300 and the last of 201.
    expect(steps).toEqual([false, false, true]);
    expect(store.calls('clearRect')).toEqual([
      [0, 0, 1001, 300],
      [0, 300, 1001, 300],
      [0, 600, 1001, 201],
    ]);
    layer.draw(recordingContext().ctx, at(0, 0), ['a'], () => {});
    expect(made).toBe(1);
    // The store of that size is there: nothing more to make.
    expect(layer.prepare(at(0, 0))).toBeNull();
  });

  it('stops clearing once a paint came first, so that nothing painted is cleared', () => {
    const store = recordingContext();
    const layer = new CanvasLayer(50, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx }));
    const step = layer.prepare(at(0, 0), 300)!;
    expect(step()).toBe(false);
    layer.draw(recordingContext().ctx, at(0, 0), ['a'], () => {});
    store.clear();
    expect(step()).toBe(true);
    expect(store.calls('clearRect')).toEqual([]);
  });
});

describe('CanvasLayer while the view moves', () => {
  it('lets the held paint stand in at a near scale, and paints afresh with its margin beyond it or on a new key', () => {
    const store = recordingContext();
    const layer = new CanvasLayer(50, (width, height) => ({ image: { width, height } as unknown as CanvasImageSource, context: store.ctx }));
    const rec = recordingContext();
    let paints = 0;
    const paint = () => void (paints += 1);
    const frame = { moving: true, again: () => {} };
    layer.draw(rec.ctx, at(0, 0, 1), ['a'], paint);
    layer.draw(rec.ctx, at(0, 0, 1.1), ['a'], paint, { frame });
    layer.draw(rec.ctx, at(0, 0, 0.9), ['a'], paint, { frame });
    expect(paints).toBe(1);
    // Out past what its margin covers: the whole store again, margin and all.
    layer.draw(rec.ctx, at(0, 0, 1.3), ['a'], paint, { frame });
    expect(paints).toBe(2);
    expect(store.calls('rect').at(-1)).toEqual([0, 0, 1001, 801]);
    layer.draw(rec.ctx, at(0, 0, 1.3), ['b'], paint, { frame });
    expect(paints).toBe(3);
  });
});
