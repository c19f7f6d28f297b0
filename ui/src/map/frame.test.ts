import { describe, expect, it } from 'vitest';
import { recordingContext } from '../testing/recordingContext';
import { backingSize, drawFrame, pixelRatio, type FrameCanvas, type Layer } from './frame';

/** A canvas whose backing-store assignments are counted. */
function fakeCanvas(clientWidth: number, clientHeight: number) {
  let width = 300;
  let height = 150;
  const canvas = {
    clientWidth,
    clientHeight,
    assignments: 0,
    get width() {
      return width;
    },
    set width(v: number) {
      canvas.assignments += 1;
      width = v;
    },
    get height() {
      return height;
    },
    set height(v: number) {
      canvas.assignments += 1;
      height = v;
    },
  };
  return canvas satisfies FrameCanvas;
}

const view = { centerX: 0, centerZ: 0, panX: 0, panY: 0, m: 1 };

describe('pixel ratio and backing store', () => {
  it('the ratio is never below 1 and 1 when none is given', () => {
    const rows: [number | undefined, number][] = [
      [undefined, 1],
      [Number.NaN, 1],
      [0.5, 1],
      [1.5, 1.5],
      [3, 3],
    ];
    for (const [given, ratio] of rows) expect(pixelRatio(given)).toBe(ratio);
  });

  it('rounds halves up: 701 px at 1.5 is 1052 device pixels', () => {
    expect(backingSize(701, 1.5)).toBe(1052);
    expect(backingSize(700, 1.5)).toBe(1050);
  });
});

describe('drawFrame', () => {
  it('draws nothing on a canvas without size', () => {
    for (const [w, h] of [
      [0, 400],
      [400, 0],
    ]) {
      const rec = recordingContext();
      const canvas = fakeCanvas(w, h);
      expect(drawFrame(canvas, rec.ctx, 1, view, [() => rec.ctx.fill()])).toBeNull();
      expect(rec.log).toEqual([]);
      expect(canvas.assignments).toBe(0);
    }
  });

  it('sizes the backing store only when its size changes', () => {
    const rec = recordingContext();
    const canvas = fakeCanvas(701, 400);
    drawFrame(canvas, rec.ctx, 1.5, view, []);
    expect([canvas.width, canvas.height, canvas.assignments]).toEqual([1052, 600, 2]);
    drawFrame(canvas, rec.ctx, 1.5, view, []);
    expect(canvas.assignments).toBe(2);
    canvas.clientHeight = 401;
    drawFrame(canvas, rec.ctx, 1.5, view, []);
    expect([canvas.height, canvas.assignments]).toEqual([602, 3]);
  });

  it('scales by the ratio, fills the background, then layers, scale bar, compass, and the layers after', () => {
    const rec = recordingContext();
    const order: string[] = [];
    const layer =
      (name: string): Layer =>
      (_ctx, t) => {
        order.push(`${name}:${t.width}x${t.height}@${t.ratio}`);
        rec.ctx.save();
      };
    drawFrame(fakeCanvas(640, 480), rec.ctx, 2, view, [layer('relief'), layer('markers')], [layer('box')]);
    expect(rec.log.slice(0, 4)).toEqual([
      { op: 'setTransform', args: [2, 0, 0, 2, 0, 0] },
      { op: 'clearRect', args: [0, 0, 640, 480] },
      { op: 'set:fillStyle', args: ['rgba(0, 0, 0, 0.85)'] },
      { op: 'fillRect', args: [0, 0, 640, 480] },
    ]);
    expect(order).toEqual(['relief:640x480@2', 'markers:640x480@2', 'box:640x480@2']);
    const texts = rec.calls('fillText').map((args) => args[0]);
    // The scale bar's label, then the compass letters, and only then the box.
    expect(texts).toEqual(['100 m', 'Z+', 'X+']);
    const ops = rec.log.map((entry) => entry.op);
    const lastText = ops.lastIndexOf('fillText');
    const box = ops.lastIndexOf('save');
    expect(box).toBeGreaterThan(lastText);
  });
});
