// A dense layer painted into a software raster a margin larger than the
// canvas and kept while only the pan changes.
//
// The raster and its off-screen surface wrap around at their edges (a
// torus): a world point keeps its place in them however far the map pans.
// A pan within the painted area costs one blit (in up to four pieces where
// the wrap seams cross the canvas); a longer one paints and uploads only the
// strips that come into view. While the scale changes from frame to frame
// (a wheel sweep) only the canvas itself is painted, since the next frame
// paints anew anyway.

import { offscreenCanvas } from './canvas';
import { Raster } from './raster';
import type { Transform } from './transform';

/** An off-screen image that a raster of its size is copied into. */
export interface Surface {
  /** What the map's context draws from. */
  readonly image: CanvasImageSource;
  /** Copies the rectangle (device pixels) of `raster` to the same place of the image. */
  put(raster: Raster, x: number, y: number, width: number, height: number): void;
}

export type SurfaceFactory = (width: number, height: number) => Surface | null;

/** An off-screen canvas of the given size, or null when the web view cannot make one. */
export function offscreenSurface(width: number, height: number): Surface | null {
  const made = offscreenCanvas(width, height);
  if (made === null) return null;
  const { canvas, context } = made;
  let image: ImageData | null = null;
  return {
    image: canvas,
    put(raster, x, y, w, h) {
      // ImageData over the raster's own buffer: no copy before the put.
      image ??= new ImageData(raster.data as Uint8ClampedArray<ArrayBuffer>, raster.width, raster.height);
      context.putImageData(image, 0, 0, x, y, w, h);
    },
  };
}

/** [x0, x1) × [y0, y1); empty when x0 ≥ x1 or y0 ≥ y1. */
interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

function isEmpty(r: Rect): boolean {
  return !(r.x0 < r.x1 && r.y0 < r.y1);
}

function intersect(a: Rect, b: Rect): Rect {
  return { x0: Math.max(a.x0, b.x0), y0: Math.max(a.y0, b.y0), x1: Math.min(a.x1, b.x1), y1: Math.min(a.y1, b.y1) };
}

function inside(inner: Rect, outer: Rect): boolean {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

/** The parts of `outer` not in `inner`: up to four strips (all of `outer` when they do not meet). */
function outside(outer: Rect, inner: Rect): Rect[] {
  const core = intersect(outer, inner);
  if (isEmpty(core)) return [outer];
  const strips: Rect[] = [
    { x0: outer.x0, y0: outer.y0, x1: outer.x1, y1: core.y0 },
    { x0: outer.x0, y0: core.y1, x1: outer.x1, y1: outer.y1 },
    { x0: outer.x0, y0: core.y0, x1: core.x0, y1: core.y1 },
    { x0: core.x1, y0: core.y0, x1: outer.x1, y1: core.y1 },
  ];
  return strips.filter((strip) => !isEmpty(strip));
}

/**
 * `rect` (global device pixels) cut at the wrap seams of a `width` × `height`
 * torus: each piece with the torus rectangle it lands on and how many whole
 * wraps (kx, ky) lie before it.
 */
function torusPieces(rect: Rect, width: number, height: number): { at: Rect; kx: number; ky: number; from: Rect }[] {
  const pieces: { at: Rect; kx: number; ky: number; from: Rect }[] = [];
  for (let y = rect.y0; y < rect.y1; ) {
    const ky = Math.floor(y / height);
    const yEnd = Math.min(rect.y1, (ky + 1) * height);
    for (let x = rect.x0; x < rect.x1; ) {
      const kx = Math.floor(x / width);
      const xEnd = Math.min(rect.x1, (kx + 1) * width);
      pieces.push({
        at: { x0: x - kx * width, y0: y - ky * height, x1: xEnd - kx * width, y1: yEnd - ky * height },
        kx,
        ky,
        from: { x0: x, y0: y, x1: xEnd, y1: yEnd },
      });
      x = xEnd;
    }
    y = yEnd;
  }
  return pieces;
}

export type RasterPaint = (raster: Raster, t: Transform) => void;

interface Painted {
  key: readonly unknown[];
  /**
   * The view of the first paint. Global device pixel (g, h) shows what that
   * view puts at canvas device pixel (g - pad, h - pad); it lies at (g mod
   * width, h mod height) of the raster.
   */
  t: Transform;
  /** The global rectangle that holds painted content. */
  valid: Rect;
}

/** Are the lists equal member by member (Object.is)? */
export function sameMembers(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

export class RasterLayer {
  readonly #margin: number;
  readonly #makeSurface: SurfaceFactory;
  #raster: Raster | null = null;
  #surface: Surface | null = null;
  #painted: Painted | null = null;

  /** `margin`: CSS pixels painted beyond each canvas edge, what a pan may reveal before more is painted. */
  constructor(margin = 128, makeSurface: SurfaceFactory = offscreenSurface) {
    this.#margin = margin;
    this.#makeSurface = makeSurface;
  }

  /** Forgets what was painted: the next draw paints afresh. */
  invalidate(): void {
    this.#painted = null;
  }

  /**
   * Draws the layer. `key` holds every input of the painting but the view
   * (compared member by member); a change of it, of the scale, the centre or
   * the canvas size paints afresh. `paint` paints what lies inside the
   * raster's clip and may skip the rest. Gives true when it painted.
   * `volatile`: the key is expected to change on the next frames too (a
   * choice that follows the view), so a fresh paint covers the canvas only.
   */
  draw(ctx: CanvasRenderingContext2D, t: Transform, key: readonly unknown[], paint: RasterPaint, volatile = false): boolean {
    let painted = this.#painted;
    let repainted = false;
    if (painted === null || !this.#sameView(painted, t, key)) {
      const zooming = volatile || (painted !== null && painted.t.m !== t.m);
      painted = this.#start(t, key, zooming, paint);
      if (painted === null) return false;
      repainted = true;
    }
    const raster = this.#raster!;
    const pad = this.#pad(t.ratio);
    const g0 = pad - (t.anchorX - painted.t.anchorX) * t.ratio;
    const h0 = pad - (t.anchorY - painted.t.anchorY) * t.ratio;
    const shown = { x0: g0, y0: h0, x1: g0 + t.width * t.ratio, y1: h0 + t.height * t.ratio };
    if (!inside(shown, painted.valid)) {
      const x0 = Math.floor(g0) - pad;
      const y0 = Math.floor(h0) - pad;
      const next = { x0, y0, x1: x0 + raster.width, y1: y0 + raster.height };
      for (const strip of outside(next, painted.valid)) this.#paintGlobal(painted.t, strip, paint);
      painted.valid = next;
      repainted = true;
    }
    const smoothing = ctx.imageSmoothingEnabled;
    ctx.imageSmoothingEnabled = false;
    const r = t.ratio;
    for (const piece of torusPieces(shown, raster.width, raster.height)) {
      const { at, from } = piece;
      ctx.drawImage(this.#surface!.image, at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0, (from.x0 - g0) / r, (from.y0 - h0) / r, (from.x1 - from.x0) / r, (from.y1 - from.y0) / r);
    }
    ctx.imageSmoothingEnabled = smoothing;
    return repainted;
  }

  /** Device pixels of margin around the canvas. */
  #pad(ratio: number): number {
    return Math.ceil(this.#margin * ratio);
  }

  #sameView(painted: Painted, t: Transform, key: readonly unknown[]): boolean {
    const p = painted.t;
    return (
      sameMembers(painted.key, key) &&
      p.width === t.width &&
      p.height === t.height &&
      p.ratio === t.ratio &&
      p.m === t.m &&
      p.centerX === t.centerX &&
      p.centerZ === t.centerZ
    );
  }

  /** A fresh paint for view `t`: the canvas and its margin, or the canvas alone while zooming (or volatile). */
  #start(t: Transform, key: readonly unknown[], zooming: boolean, paint: RasterPaint): Painted | null {
    const r = t.ratio;
    const pad = this.#pad(r);
    const width = Math.ceil(t.width * r) + 1 + 2 * pad;
    const height = Math.ceil(t.height * r) + 1 + 2 * pad;
    if (this.#raster === null || this.#raster.width !== width || this.#raster.height !== height || this.#raster.scale !== r) {
      const surface = this.#makeSurface(width, height);
      if (surface === null) return null;
      this.#raster = new Raster(width, height, r);
      this.#surface = surface;
    }
    const valid = zooming
      ? { x0: pad, y0: pad, x1: pad + Math.ceil(t.width * r), y1: pad + Math.ceil(t.height * r) }
      : { x0: 0, y0: 0, x1: width, y1: height };
    const painted: Painted = { key: [...key], t, valid };
    this.#painted = painted;
    this.#paintGlobal(t, valid, paint);
    return painted;
  }

  /** Paints the global rectangle `rect` of the paint of view `t0`, piece by piece of the torus, and uploads it. */
  #paintGlobal(t0: Transform, rect: Rect, paint: RasterPaint): void {
    const raster = this.#raster!;
    const r = t0.ratio;
    const pad = this.#pad(r);
    for (const { at, kx, ky } of torusPieces(rect, raster.width, raster.height)) {
      raster.clearRect(at.x0, at.y0, at.x1, at.y1);
      raster.clipTo(at.x0, at.y0, at.x1, at.y1);
      const left = (kx * raster.width - pad) / r;
      const top = (ky * raster.height - pad) / r;
      paint(raster, t0.onSurface(left, top, raster.width / r, raster.height / r));
      this.#surface!.put(raster, at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0);
    }
    raster.clipTo(0, 0, raster.width, raster.height);
  }
}
