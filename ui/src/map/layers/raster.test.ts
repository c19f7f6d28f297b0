import { describe, expect, it } from 'vitest';
import { hslToRgb, parseColor } from './color';
import { Raster } from './raster';

const red = { r: 255, g: 0, b: 0, a: 1 };

/** The summed alpha of a raster, in pixels of full coverage. */
function coverage(raster: Raster): number {
  let sum = 0;
  for (let i = 3; i < raster.data.length; i += 4) sum += raster.data[i] / 255;
  return sum;
}

describe('parseColor', () => {
  it('reads the colour texts the maps use', () => {
    expect(parseColor('rgb(150, 90, 200)')).toEqual({ r: 150, g: 90, b: 200, a: 1 });
    expect(parseColor('rgba(255,200,0,0.55)')).toEqual({ r: 255, g: 200, b: 0, a: 0.55 });
    expect(parseColor('#50dcf0')).toEqual({ r: 80, g: 220, b: 240, a: 1 });
    expect(parseColor('#000000d9')!.a).toBeCloseTo(217 / 255, 9);
    expect(parseColor('hsl(0deg, 100%, 50%)')).toEqual({ r: 255, g: 0, b: 0, a: 1 });
    expect(parseColor('teal')).toBeNull();
  });

  it('converts hsl as CSS does', () => {
    const [r, g, b] = hslToRgb(252, 0.7, 0.6);
    // hsl(252deg, 70%, 60%) is rgb(110, 82, 224) in a browser.
    expect([Math.round(r), Math.round(g), Math.round(b)]).toEqual([110, 82, 224]);
  });
});

describe('Raster', () => {
  it('fills a pixel-aligned square exactly, scaled to device pixels', () => {
    const raster = new Raster(10, 10, 2);
    raster.fillRect(1, 1, 2, 2, red);
    // CSS (1,1)-(3,3) is device (2,2)-(6,6).
    expect(raster.pixel(2, 2)).toEqual([255, 0, 0, 255]);
    expect(raster.pixel(5, 5)).toEqual([255, 0, 0, 255]);
    expect(raster.pixel(6, 6)).toEqual([0, 0, 0, 0]);
    expect(coverage(raster)).toBe(16);
  });

  it('gives a square straddling pixels partial coverage by area', () => {
    const raster = new Raster(4, 4, 1);
    raster.fillRect(0.5, 0.5, 2, 2, red);
    expect(raster.pixel(0, 0)[3]).toBe(Math.round(255 * 0.25));
    expect(raster.pixel(1, 0)[3]).toBe(Math.round(255 * 0.5));
    expect(raster.pixel(1, 1)[3]).toBe(255);
    expect(coverage(raster)).toBeCloseTo(4, 1);
  });

  it('composites source-over in straight alpha', () => {
    const raster = new Raster(1, 1, 1);
    raster.fillRect(0, 0, 1, 1, { r: 0, g: 0, b: 255, a: 0.5 });
    raster.fillRect(0, 0, 1, 1, { r: 255, g: 0, b: 0, a: 0.5 });
    // Alpha 0.75; red 0.5 / 0.75, blue 0.25 / 0.75 of the colour (within the 8-bit rounding of the first fill).
    const [r, g, b, a] = raster.pixel(0, 0);
    expect(Math.abs(r - 170)).toBeLessThanOrEqual(1);
    expect(g).toBe(0);
    expect(Math.abs(b - 85)).toBeLessThanOrEqual(1);
    expect(Math.abs(a - 191)).toBeLessThanOrEqual(1);
  });

  it('discs and rings cover about their area', () => {
    const disc = new Raster(64, 64, 1);
    disc.fillCircle(32, 32, 10, red);
    expect(coverage(disc)).toBeCloseTo(Math.PI * 100, -1);
    expect(disc.pixel(32, 32)[3]).toBe(255);
    const ring = new Raster(64, 64, 1);
    ring.strokeCircle(32, 32, 10, 1, red);
    expect(coverage(ring)).toBeCloseTo(2 * Math.PI * 10, -1);
    expect(ring.pixel(32, 32)[3]).toBe(0);
  });

  it('paints only inside its clip and clears a rectangle', () => {
    const raster = new Raster(8, 8, 1);
    raster.fillCircle(0, 0, 3, red);
    raster.fillRect(-5, 6, 20, 5, red);
    expect(raster.pixel(0, 0)[3]).toBe(255);
    expect(raster.pixel(7, 7)[3]).toBe(255);
    raster.clearRect(0, 0, 8, 8);
    expect(coverage(raster)).toBe(0);
    raster.clipTo(2, 2, 4, 8);
    expect(raster.bounds).toEqual({ left: 2, top: 2, right: 4, bottom: 8 });
    raster.fillRect(0, 0, 8, 8, red);
    raster.fillCircle(3, 3, 3, red);
    expect(coverage(raster)).toBe(12);
    expect([raster.pixel(1, 3)[3], raster.pixel(2, 3)[3], raster.pixel(4, 3)[3]]).toEqual([0, 255, 0]);
  });

  it('hands over the rectangle asked for in straight alpha, in its own buffer, and leaves the rest premultiplied', () => {
    const raster = new Raster(4, 1, 1);
    raster.fillRect(0, 0, 3, 1, { r: 200, g: 100, b: 50, a: 0.4 });
    raster.fillRect(1, 0, 1, 1, { r: 10, g: 250, b: 90, a: 0.5 });
    raster.fillRect(3, 0, 1, 1, { r: 7, g: 8, b: 9, a: 1 });
    const straight = [0, 1, 2, 3].map((x) => raster.pixel(x, 0));
    const premultipliedThird = [...raster.data.slice(8, 12)];
    const out = raster.handOver(0, 0, 2, 1);
    expect(out).toBe(raster.data);
    // The colour itself inside, within one step of 8-bit rounding; the rest as it was.
    expect([...out.slice(0, 4)].map((v, k) => Math.abs(v - [200, 100, 50, 102][k]) <= 1)).toEqual([true, true, true, true]);
    expect([...out.slice(0, 8)]).toEqual([...straight[0], ...straight[1]]);
    expect([...out.slice(8, 12)]).toEqual(premultipliedThird);
    raster.handOver(2, 0, 4, 1);
    expect([...out.slice(8, 16)]).toEqual([...straight[2], ...straight[3]]);
    // Cleared and painted anew, a piece reads as premultiplied pixels again.
    raster.clearRect(0, 0, 4, 1);
    raster.fillRect(0, 0, 1, 1, { r: 200, g: 100, b: 50, a: 0.4 });
    expect(raster.pixel(0, 0)).toEqual(straight[0]);
  });

  it('knows what changed since it was last asked, and clears only where it painted', () => {
    const raster = new Raster(40, 30, 2);
    const whole = [0, 0, 40, 30] as const;
    expect(raster.takeChanged(...whole)).toBeNull();
    // Clearing what was never painted changes nothing.
    raster.clearRect(...whole);
    expect(raster.takeChanged(...whole)).toBeNull();
    raster.fillRect(2, 3, 2, 2, red);
    raster.fillCircle(14, 9, 2.5, red, 0.5);
    raster.strokeCircle(-1, 4, 2, 1, red);
    const changed = raster.takeChanged(...whole)!;
    // Every painted pixel lies in the rectangle given, and the rectangle is no bigger than the shapes' reach.
    for (let y = 0; y < 30; y += 1) {
      for (let x = 0; x < 40; x += 1) {
        if (raster.pixel(x, y)[3] > 0) expect(x >= changed.x0 && x < changed.x1 && y >= changed.y0 && y < changed.y1, `${x},${y}`).toBe(true);
      }
    }
    expect(changed).toEqual({ x0: 0, y0: 3, x1: 34, y1: 24 });
    expect(raster.takeChanged(...whole)).toBeNull();
    // A part asked about gives its share and keeps the rest for later.
    raster.fillRect(15, 12, 1, 1, red);
    expect(raster.takeChanged(0, 0, 31, 40)).toEqual({ x0: 30, y0: 24, x1: 31, y1: 26 });
    expect(raster.takeChanged(...whole)).toEqual({ x0: 30, y0: 24, x1: 32, y1: 26 });
    // Clearing looks only where shapes went, and tells what it cleared.
    raster.clearRect(0, 0, 20, 30);
    expect(raster.takeChanged(...whole)).toEqual({ x0: 0, y0: 3, x1: 20, y1: 26 });
    expect(coverage(raster)).toBeGreaterThan(0);
    raster.clearRect(...whole);
    expect(coverage(raster)).toBe(0);
    expect(raster.takeChanged(...whole)).toEqual({ x0: 0, y0: 3, x1: 34, y1: 26 });
    raster.clearRect(...whole);
    expect(raster.takeChanged(...whole)).toBeNull();
  });
});
