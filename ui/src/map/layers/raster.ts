// A software raster for the dense marker layers (structures, vein dots).
//
// Tens of thousands of fillRect or arc calls cost 20-60 ms a frame in the
// web view's software canvas, while the same squares and discs written into
// a typed array cost a few. Shapes are antialiased by their pixel coverage
// and composited source-over, as the canvas would. Pixels are held with
// premultiplied alpha, so a blend is two multiplications of paired channels
// and no division; they are turned into the straight alpha of image data
// only for the rectangles uploaded. Discs and rings are stamped from coverage
// masks made once per radius, centred on the nearest device pixel.

import type { Rgba } from './color';

/**
 * A coverage mask around a centre pixel, row by row in flat arrays: row k
 * lies `dy[k]` rows from the centre and covers the columns from `from[k]`
 * (relative to the centre) with the coverages at `coverage[start[k] …
 * start[k + 1])` (0-255); its columns [solidFrom[k], solidTo[k]) are fully
 * covered.
 */
interface Mask {
  rows: number;
  /** The bounds of the covered pixels relative to the centre: columns [left, right), rows [top, bottom). */
  left: number;
  right: number;
  top: number;
  bottom: number;
  dy: Int16Array;
  from: Int16Array;
  start: Uint32Array;
  solidFrom: Int16Array;
  solidTo: Int16Array;
  coverage: Uint8Array;
}

const masks = new Map<number, Mask>();

/**
 * The coverage of the annulus between radii `inner` and `outer` (device
 * pixels; inner 0 for a disc) around the centre of a pixel: how far each
 * pixel centre lies inside both edges, clamped to 0-1.
 */
function maskOf(inner: number, outer: number): Mask {
  // Radii to 1/8 px: dots of nearly the same size share a mask.
  const key = Math.round(inner * 8) * 1048576 + Math.round(outer * 8);
  let mask = masks.get(key);
  if (mask !== undefined) return mask;
  const reach = Math.ceil(outer + 0.5);
  const dys: number[] = [];
  const froms: number[] = [];
  const starts: number[] = [0];
  const solidFroms: number[] = [];
  const solidTos: number[] = [];
  const coverage: number[] = [];
  for (let dy = -reach; dy <= reach; dy += 1) {
    const values: number[] = [];
    let solidFrom = 0;
    let solidTo = 0;
    for (let dx = -reach; dx <= reach; dx += 1) {
      const d = Math.hypot(dx, dy);
      const c = Math.max(0, Math.min(1, outer + 0.5 - d, inner > 0 ? d - inner + 0.5 : 1));
      if (c >= 1 && inner <= 0) {
        if (solidTo <= solidFrom) solidFrom = dx;
        solidTo = dx + 1;
      }
      values.push(c);
    }
    // Trim the uncovered ends; a ring keeps its uncovered middle.
    const first = values.findIndex((c) => c > 0);
    if (first < 0) continue;
    let last = values.length - 1;
    while (values[last] <= 0) last -= 1;
    dys.push(dy);
    froms.push(first - reach);
    solidFroms.push(solidFrom);
    solidTos.push(solidTo);
    coverage.push(...values.slice(first, last + 1));
    starts.push(coverage.length);
  }
  const ends = froms.map((from, k) => from + starts[k + 1] - starts[k]);
  mask = {
    rows: dys.length,
    left: Math.min(...froms),
    right: Math.max(...ends),
    top: dys.length > 0 ? dys[0] : 0,
    bottom: dys.length > 0 ? dys[dys.length - 1] + 1 : 0,
    dy: Int16Array.from(dys),
    from: Int16Array.from(froms),
    start: Uint32Array.from(starts),
    solidFrom: Int16Array.from(solidFroms),
    solidTo: Int16Array.from(solidTos),
    coverage: Uint8Array.from(coverage, (c) => Math.round(c * 255)),
  };
  masks.set(key, mask);
  return mask;
}

/** `value` rounded to 0-255. */
function byte(value: number): number {
  return value <= 0 ? 0 : value >= 255 ? 255 : (value + 0.5) | 0;
}

/**
 * The four channels of packed pixel `p` times k / 255 (k 0-255), each
 * rounded: red with blue and green with alpha are multiplied in pairs, 16
 * bits apart, so no channel carries into the next.
 */
function scaled(p: number, k: number): number {
  const rb = (Math.imul(p & 0xff00ff, k) + 0x800080) | 0;
  const ga = (Math.imul((p >>> 8) & 0xff00ff, k) + 0x800080) | 0;
  return ((((rb + ((rb >>> 8) & 0xff00ff)) >>> 8) & 0xff00ff) | ((ga + ((ga >>> 8) & 0xff00ff)) & 0xff00ff00)) | 0;
}

/** Premultiplied `source` over premultiplied `below`. */
function over(below: number, source: number): number {
  return (source + scaled(below, 255 - (source >>> 24))) | 0;
}

/** `color` at `alpha` (0-1) as one packed premultiplied pixel. */
function premultiplied(color: Rgba, alpha: number): number {
  const a8 = byte(Math.min(1, color.a * alpha) * 255);
  return scaled((255 << 24) | (byte(color.b) << 16) | (byte(color.g) << 8) | byte(color.r), a8);
}

/** Straight channel values by alpha and premultiplied value: unpremultiplied[a × 256 + c]. */
const unpremultiplied = (() => {
  const table = new Uint8Array(256 * 256);
  for (let a = 1; a < 256; a += 1) for (let c = 0; c <= a; c += 1) table[a * 256 + c] = Math.min(255, Math.round((c * 255) / a));
  return table;
})();

/** Device pixels [x0, x1) × [y0, y1); empty when x0 ≥ x1 or y0 ≥ y1. */
export interface PixelRect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const nothing = (): PixelRect => ({ x0: 0, y0: 0, x1: 0, y1: 0 });

export function isEmpty(r: PixelRect): boolean {
  return !(r.x0 < r.x1 && r.y0 < r.y1);
}

export function intersect(a: PixelRect, b: PixelRect): PixelRect {
  return { x0: Math.max(a.x0, b.x0), y0: Math.max(a.y0, b.y0), x1: Math.min(a.x1, b.x1), y1: Math.min(a.y1, b.y1) };
}

/** Grows `into` to hold [x0, x1) × [y0, y1) too. */
export function include(into: PixelRect, x0: number, y0: number, x1: number, y1: number): void {
  if (isEmpty(into)) {
    Object.assign(into, { x0, y0, x1, y1 });
    return;
  }
  if (x0 < into.x0) into.x0 = x0;
  if (y0 < into.y0) into.y0 = y0;
  if (x1 > into.x1) into.x1 = x1;
  if (y1 > into.y1) into.y1 = y1;
}

export class Raster {
  /** The pixels, RGBA with premultiplied alpha. */
  readonly data: Uint8ClampedArray<ArrayBuffer>;
  /** The same pixels as one little-endian RGBA word each. */
  readonly #px: Int32Array;
  /** Shapes are painted only inside [x0, x1) × [y0, y1), device pixels. */
  #clip = { x0: 0, y0: 0, x1: 0, y1: 0 };
  /**
   * Where pixels other than transparent ones may lie. Clearing looks only
   * there: a fresh raster, or a sparse layer, is not written all over (its
   * untouched memory is never even mapped in).
   */
  readonly #inked = nothing();
  /** What changed since `takeChanged` last gave it. */
  readonly #changed = nothing();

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
    this.#px = new Int32Array(this.data.buffer);
    this.clipTo(0, 0, width, height);
  }

  /**
   * Turns the pixels of [x0, x1) × [y0, y1) into straight alpha, as image
   * data holds them, where they lie, and gives the raster's own buffer: a
   * layer's store keeps no second copy of its megabytes for the upload.
   * The rectangle no longer reads as premultiplied pixels (`pixel` and
   * painting over it are wrong) until it is cleared; a layer clears a piece
   * before it paints it anew anyway.
   */
  handOver(x0: number, y0: number, x1: number, y1: number): Uint8ClampedArray<ArrayBuffer> {
    const out = this.data;
    const px = this.#px;
    for (let y = Math.max(0, y0); y < Math.min(this.height, y1); y += 1) {
      for (let i = y * this.width + Math.max(0, x0), end = y * this.width + Math.min(this.width, x1); i < end; i += 1) {
        const p = px[i];
        const a = p >>> 24;
        // Opaque pixels read the same either way; a clear one is all zero in image data.
        if (a === 255) continue;
        if (a === 0) {
          if (p !== 0) px[i] = 0;
          continue;
        }
        const row = a << 8;
        const o = i * 4;
        out[o] = unpremultiplied[row | (p & 255)];
        out[o + 1] = unpremultiplied[row | ((p >>> 8) & 255)];
        out[o + 2] = unpremultiplied[row | ((p >>> 16) & 255)];
      }
    }
    return out;
  }

  /** Where pixels other than transparent ones may lie (empty when none). */
  get inked(): Readonly<PixelRect> {
    return this.#inked;
  }

  /** Limits painting to the rectangle [x0, x1) × [y0, y1) of device pixels (within the raster). */
  clipTo(x0: number, y0: number, x1: number, y1: number): void {
    this.#clip = {
      x0: Math.max(0, Math.floor(x0)),
      y0: Math.max(0, Math.floor(y0)),
      x1: Math.min(this.width, Math.ceil(x1)),
      y1: Math.min(this.height, Math.ceil(y1)),
    };
  }

  /** The clip in CSS pixels: shapes wholly outside it need not be painted. */
  get bounds(): { left: number; top: number; right: number; bottom: number } {
    const c = this.#clip;
    const s = this.scale;
    return { left: c.x0 / s, top: c.y0 / s, right: c.x1 / s, bottom: c.y1 / s };
  }

  /** Makes the pixels of [x0, x1) × [y0, y1) fully transparent. */
  clearRect(x0: number, y0: number, x1: number, y1: number): void {
    const inked = this.#inked;
    const left = Math.max(0, x0, inked.x0);
    const right = Math.min(this.width, x1, inked.x1);
    const top = Math.max(0, y0, inked.y0);
    const bottom = Math.min(this.height, y1, inked.y1);
    if (!(left < right && top < bottom)) return;
    for (let y = top; y < bottom; y += 1) this.#px.fill(0, y * this.width + left, y * this.width + right);
    include(this.#changed, left, top, right, bottom);
    if (left === inked.x0 && right === inked.x1 && top === inked.y0 && bottom === inked.y1) Object.assign(inked, nothing());
  }

  /**
   * The part of [x0, x1) × [y0, y1) that may have changed since the last
   * call (a rectangle around it), or null when none did. What changed is
   * forgotten once it all lies inside the rectangle asked about.
   */
  takeChanged(x0: number, y0: number, x1: number, y1: number): PixelRect | null {
    const changed = this.#changed;
    const part = intersect({ x0, y0, x1, y1 }, changed);
    if (changed.x0 >= x0 && changed.y0 >= y0 && changed.x1 <= x1 && changed.y1 <= y1) Object.assign(changed, nothing());
    return isEmpty(part) ? null : part;
  }

  /** Pixels [x0, x1) × [y0, y1), within the clip, are about to be written. */
  #mark(x0: number, y0: number, x1: number, y1: number): void {
    include(this.#inked, x0, y0, x1, y1);
    include(this.#changed, x0, y0, x1, y1);
  }

  /** The channels of pixel (x, y), device pixels, in straight alpha: [r, g, b, a]. */
  pixel(x: number, y: number): [number, number, number, number] {
    const p = this.#px[y * this.width + x];
    const a = p >>> 24;
    const channel = (c: number) => (a === 0 ? 0 : unpremultiplied[(a << 8) | c]);
    return [channel(p & 255), channel((p >>> 8) & 255), channel((p >>> 16) & 255), a];
  }

  /** Fills the rectangle (CSS pixels) with `color`, its alpha times `alpha`. */
  fillRect(left: number, top: number, w: number, h: number, color: Rgba, alpha = 1): void {
    const s = this.scale;
    const x0 = left * s;
    const y0 = top * s;
    const x1 = (left + w) * s;
    const y1 = (top + h) * s;
    const clip = this.#clip;
    const px0 = Math.max(clip.x0, Math.floor(x0));
    const py0 = Math.max(clip.y0, Math.floor(y0));
    const px1 = Math.min(clip.x1, Math.ceil(x1));
    const py1 = Math.min(clip.y1, Math.ceil(y1));
    if (px0 >= px1 || py0 >= py1) return;
    const source = premultiplied(color, alpha);
    if (source === 0) return;
    this.#mark(px0, py0, px1, py1);
    const px = this.#px;
    // Coverage of the first and last column; the columns between are whole.
    const firstX = Math.min(x1, px0 + 1) - Math.max(x0, px0);
    const lastX = Math.min(x1, px1) - Math.max(x0, px1 - 1);
    for (let py = py0; py < py1; py += 1) {
      const ay = (Math.min(y1, py + 1) - Math.max(y0, py)) * 255;
      const row = py * this.width;
      const part = (cover: number) => scaled(source, (ay * cover + 0.5) | 0);
      if (px1 - px0 === 1) {
        px[row + px0] = over(px[row + px0], part(Math.min(firstX, lastX)));
        continue;
      }
      px[row + px0] = over(px[row + px0], part(firstX));
      const whole = ay >= 255 ? source : part(1);
      for (let p = px0 + 1; p < px1 - 1; p += 1) px[row + p] = over(px[row + p], whole);
      px[row + px1 - 1] = over(px[row + px1 - 1], part(lastX));
    }
  }

  /** Fills the disc of `radius` CSS pixels around (x, y). */
  fillCircle(x: number, y: number, radius: number, color: Rgba, alpha = 1): void {
    if (!(radius > 0)) return;
    this.#stamp(x, y, maskOf(0, radius * this.scale), color, alpha);
  }

  /** Strokes the circle of `radius` around (x, y) with a line `lineWidth` wide. */
  strokeCircle(x: number, y: number, radius: number, lineWidth: number, color: Rgba, alpha = 1): void {
    const s = this.scale;
    const outer = (radius + lineWidth / 2) * s;
    if (!(outer > 0)) return;
    this.#stamp(x, y, maskOf(Math.max(0, (radius - lineWidth / 2) * s) || 1e-9, outer), color, alpha);
  }

  /** Composites a mask centred on the device pixel under CSS point (x, y). */
  #stamp(x: number, y: number, mask: Mask, color: Rgba, alpha: number): void {
    const cx = Math.floor(x * this.scale);
    const cy = Math.floor(y * this.scale);
    const width = this.width;
    const { x0: left, y0: top, x1: right, y1: bottom } = this.#clip;
    if (!(cx > left - 4096 && cx < right + 4096 && cy > top - 4096 && cy < bottom + 4096)) return;
    const solid = premultiplied(color, alpha);
    if (solid === 0) return;
    const x0 = Math.max(left, cx + mask.left);
    const x1 = Math.min(right, cx + mask.right);
    const y0 = Math.max(top, cy + mask.top);
    const y1 = Math.min(bottom, cy + mask.bottom);
    if (!(x0 < x1 && y0 < y1)) return;
    this.#mark(x0, y0, x1, y1);
    const px = this.#px;
    const { dy, from, start, solidFrom, solidTo, coverage } = mask;
    for (let k = 0; k < mask.rows; k += 1) {
      const py = cy + dy[k];
      if (py < top || py >= bottom) continue;
      const base = py * width;
      const first = cx + from[k];
      const c0 = start[k] - first;
      let lo = first + start[k + 1] - start[k];
      const hi = lo > right ? right : lo;
      lo = first < left ? left : first;
      if (lo >= hi) continue;
      let solidLo = cx + solidFrom[k];
      let solidHi = cx + solidTo[k];
      if (solidLo < lo) solidLo = lo;
      if (solidHi > hi) solidHi = hi;
      if (solidLo >= solidHi) solidLo = solidHi = hi;
      // Most of a sparse layer is still clear: over a clear pixel the source is the result.
      for (let p = lo; p < solidLo; p += 1) {
        const below = px[base + p];
        const source = scaled(solid, coverage[c0 + p]);
        px[base + p] = below === 0 ? source : over(below, source);
      }
      for (let p = solidLo; p < solidHi; p += 1) {
        const below = px[base + p];
        px[base + p] = below === 0 ? solid : over(below, solid);
      }
      for (let p = solidHi; p < hi; p += 1) {
        const below = px[base + p];
        const source = scaled(solid, coverage[c0 + p]);
        px[base + p] = below === 0 ? source : over(below, source);
      }
    }
  }
}
