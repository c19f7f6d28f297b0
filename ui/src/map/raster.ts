// A software raster for the dense marker layers (structures, vein dots).
//
// Tens of thousands of fillRect or arc calls cost 20-60 ms a frame in the
// web view's software canvas, while the same squares and discs written into
// a typed array cost one or two. Shapes are antialiased by their pixel
// coverage and composited source-over in straight alpha, as the canvas would.

import type { Rgba } from './color';

export class Raster {
  readonly data: Uint8ClampedArray;
  readonly #pixels: Uint32Array;
  /** Rows and columns written since the last clear: [x0, y0, x1, y1), empty when x0 ≥ x1. */
  dirty = { x0: 0, y0: 0, x1: 0, y1: 0 };

  /**
   * `width` × `height` device pixels; shapes are given in CSS pixels, `scale`
   * device pixels each.
   */
  constructor(
    readonly width: number,
    readonly height: number,
    readonly scale: number,
  ) {
    this.data = new Uint8ClampedArray(width * height * 4);
    this.#pixels = new Uint32Array(this.data.buffer);
    this.#resetDirty();
  }

  /** Makes every pixel fully transparent. */
  clear(): void {
    const { x0, y0, x1, y1 } = this.dirty;
    if (x0 < x1) {
      for (let y = y0; y < y1; y += 1) this.#pixels.fill(0, y * this.width + x0, y * this.width + x1);
    }
    this.#resetDirty();
  }

  #resetDirty(): void {
    this.dirty = { x0: this.width, y0: this.height, x1: 0, y1: 0 };
  }

  #touch(x0: number, y0: number, x1: number, y1: number): void {
    const d = this.dirty;
    if (x0 < d.x0) d.x0 = x0;
    if (y0 < d.y0) d.y0 = y0;
    if (x1 > d.x1) d.x1 = x1;
    if (y1 > d.y1) d.y1 = y1;
  }

  /** The channels of pixel (x, y), device pixels: [r, g, b, a]. */
  pixel(x: number, y: number): [number, number, number, number] {
    const i = (y * this.width + x) * 4;
    const d = this.data;
    return [d[i], d[i + 1], d[i + 2], d[i + 3]];
  }

  /** Composites `color` at `alpha` (0-1, coverage included) over pixel index `i`. */
  #blend(i: number, color: Rgba, alpha: number): void {
    if (alpha <= 0) return;
    const d = this.data;
    const o = i * 4;
    const below = d[o + 3];
    if (below === 0 || alpha >= 1) {
      d[o] = color.r;
      d[o + 1] = color.g;
      d[o + 2] = color.b;
      d[o + 3] = alpha * 255;
      return;
    }
    const da = (below / 255) * (1 - alpha);
    const out = alpha + da;
    d[o] = (color.r * alpha + d[o] * da) / out;
    d[o + 1] = (color.g * alpha + d[o + 1] * da) / out;
    d[o + 2] = (color.b * alpha + d[o + 2] * da) / out;
    d[o + 3] = out * 255;
  }

  /** Fills the rectangle (CSS pixels) with `color`, its alpha times `alpha`. */
  fillRect(left: number, top: number, w: number, h: number, color: Rgba, alpha = 1): void {
    const s = this.scale;
    const x0 = left * s;
    const y0 = top * s;
    const x1 = (left + w) * s;
    const y1 = (top + h) * s;
    const px0 = Math.max(0, Math.floor(x0));
    const py0 = Math.max(0, Math.floor(y0));
    const px1 = Math.min(this.width, Math.ceil(x1));
    const py1 = Math.min(this.height, Math.ceil(y1));
    if (px0 >= px1 || py0 >= py1) return;
    const a = color.a * alpha;
    for (let py = py0; py < py1; py += 1) {
      const cy = Math.min(y1, py + 1) - Math.max(y0, py);
      const row = py * this.width;
      for (let px = px0; px < px1; px += 1) {
        const cx = Math.min(x1, px + 1) - Math.max(x0, px);
        this.#blend(row + px, color, a * cx * cy);
      }
    }
    this.#touch(px0, py0, px1, py1);
  }

  /** Fills the disc of `radius` CSS pixels around (x, y). */
  fillCircle(x: number, y: number, radius: number, color: Rgba, alpha = 1): void {
    this.#ring(x, y, 0, radius, color, alpha);
  }

  /** Strokes the circle of `radius` around (x, y) with a line `lineWidth` wide. */
  strokeCircle(x: number, y: number, radius: number, lineWidth: number, color: Rgba, alpha = 1): void {
    this.#ring(x, y, radius - lineWidth / 2, radius + lineWidth / 2, color, alpha);
  }

  /**
   * Paints the annulus between radii `inner` and `outer` (CSS pixels; inner
   * 0 gives a disc). A pixel's coverage is how far its centre lies inside
   * both edges, clamped to 0-1: the usual one-pixel antialiasing.
   */
  #ring(x: number, y: number, inner: number, outer: number, color: Rgba, alpha: number): void {
    const s = this.scale;
    const cx = x * s;
    const cy = y * s;
    const ro = outer * s;
    const ri = Math.max(0, inner * s);
    if (!(ro > 0)) return;
    const a = color.a * alpha;
    const reach = ro;
    const py0 = Math.max(0, Math.floor(cy - reach));
    const py1 = Math.min(this.height, Math.ceil(cy + reach));
    const px0 = Math.max(0, Math.floor(cx - reach));
    const px1 = Math.min(this.width, Math.ceil(cx + reach));
    if (px0 >= px1 || py0 >= py1) return;
    const solid = ro - 0.5;
    const hollow = ri > 0 ? ri - 0.5 : -1;
    for (let py = py0; py < py1; py += 1) {
      const dy = py + 0.5 - cy;
      const dy2 = dy * dy;
      if (dy2 >= reach * reach) continue;
      const half = Math.sqrt(reach * reach - dy2);
      const from = Math.max(px0, Math.floor(cx - half));
      const to = Math.min(px1, Math.ceil(cx + half));
      // Discs: centres closer than `solidHalf` to the middle column are fully covered.
      const solidHalf = solid > Math.abs(dy) ? Math.sqrt(solid * solid - dy2) : -1;
      const hollowHalf = hollow > Math.abs(dy) ? Math.sqrt(hollow * hollow - dy2) : -1;
      const row = py * this.width;
      for (let px = from; px < to; px += 1) {
        const dx = Math.abs(px + 0.5 - cx);
        if (dx < hollowHalf) continue;
        let coverage = 1;
        if (ri > 0 || dx > solidHalf) {
          const d = Math.sqrt(dx * dx + dy2);
          coverage = Math.min(1, ro + 0.5 - d, ri > 0 ? d - ri + 0.5 : 1);
          if (coverage <= 0) continue;
        }
        this.#blend(row + px, color, a * coverage);
      }
    }
    this.#touch(px0, py0, px1, py1);
  }
}
