// Layers painted into an off-screen store a margin larger than the canvas and
// kept while only the pan changes: dense markers into a software raster, the
// terrain with the canvas's own drawing.
//
// The store wraps around at its edges (a torus): a world point keeps its
// place in it however far the map pans.
//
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
      // Image data over the raster's export buffer: only the rectangle is converted and uploaded.
      const pixels = raster.exportRect(x, y, x + w, y + h);
      if (image?.data !== pixels) image = new ImageData(pixels, raster.width, raster.height);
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
   * width, h mod height) of the store.
   */
  t: Transform;
  /** The global rectangle that holds painted content. */
  valid: Rect;
}

/** Are the lists equal member by member (Object.is)? */
export function sameMembers(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

/** Where a wrapped layer keeps its pixels and how it paints a piece of them. */
interface Store<P> {
  readonly width: number;
  readonly height: number;
  readonly ratio: number;
  /** What the map's context draws from. */
  readonly image: CanvasImageSource;
  /** Clears the rectangle `at` (device pixels of the store) and paints `paint` into it through `surface`. */
  paintPiece(at: Rect, surface: Transform, paint: P): void;
}

/**
 * A layer painted into an off-screen store a margin larger than the canvas
 * and kept while only the pan changes; the store wraps around at its edges.
 * `P` is what paints it: a software raster or a canvas context.
 */
abstract class WrappedLayer<P> {
  readonly #margin: number;
  #store: Store<P> | null = null;
  #painted: Painted | null = null;

  /** `margin`: CSS pixels painted beyond each canvas edge, what a pan may reveal before more is painted. */
  constructor(margin: number) {
    this.#margin = margin;
  }

  /** A store of `width` × `height` device pixels at `ratio`; null when none can be made. */
  protected abstract makeStore(width: number, height: number, ratio: number): Store<P> | null;

  /** Forgets what was painted: the next draw paints afresh. */
  invalidate(): void {
    this.#painted = null;
  }

  /**
   * Draws the layer. `key` holds every input of the painting but the view
   * (compared member by member); a change of it, of the scale, the centre or
   * the canvas size paints afresh. `paint` paints what lies inside the
   * store's clip and may skip the rest. Gives true when it painted.
   * `volatile`: the key is expected to change on the next frames too (a
   * choice that follows the view), so a fresh paint covers the canvas only.
   */
  draw(ctx: CanvasRenderingContext2D, t: Transform, key: readonly unknown[], paint: P, volatile = false): boolean {
    let painted = this.#painted;
    let repainted = false;
    if (painted === null || !this.#sameView(painted, t, key)) {
      const zooming = volatile || (painted !== null && painted.t.m !== t.m);
      painted = this.#start(t, key, zooming, paint);
      if (painted === null) return false;
      repainted = true;
    }
    const store = this.#store!;
    const pad = this.#pad(t.ratio);
    const g0 = pad - (t.anchorX - painted.t.anchorX) * t.ratio;
    const h0 = pad - (t.anchorY - painted.t.anchorY) * t.ratio;
    const shown = { x0: g0, y0: h0, x1: g0 + t.width * t.ratio, y1: h0 + t.height * t.ratio };
    if (!inside(shown, painted.valid)) {
      const x0 = Math.floor(g0) - pad;
      const y0 = Math.floor(h0) - pad;
      const next = { x0, y0, x1: x0 + store.width, y1: y0 + store.height };
      for (const strip of outside(next, painted.valid)) this.#paintGlobal(painted.t, strip, paint);
      painted.valid = next;
      repainted = true;
    }
    const smoothing = ctx.imageSmoothingEnabled;
    ctx.imageSmoothingEnabled = false;
    const r = t.ratio;
    for (const piece of torusPieces(shown, store.width, store.height)) {
      const { at, from } = piece;
      ctx.drawImage(store.image, at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0, (from.x0 - g0) / r, (from.y0 - h0) / r, (from.x1 - from.x0) / r, (from.y1 - from.y0) / r);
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
  #start(t: Transform, key: readonly unknown[], zooming: boolean, paint: P): Painted | null {
    const r = t.ratio;
    const pad = this.#pad(r);
    const width = Math.ceil(t.width * r) + 1 + 2 * pad;
    const height = Math.ceil(t.height * r) + 1 + 2 * pad;
    const held = this.#store;
    if (held === null || held.width !== width || held.height !== height || held.ratio !== r) {
      this.#store = this.makeStore(width, height, r);
      if (this.#store === null) return null;
    }
    const valid = zooming
      ? { x0: pad, y0: pad, x1: pad + Math.ceil(t.width * r), y1: pad + Math.ceil(t.height * r) }
      : { x0: 0, y0: 0, x1: width, y1: height };
    const painted: Painted = { key: [...key], t, valid };
    this.#painted = painted;
    this.#paintGlobal(t, valid, paint);
    return painted;
  }

  /** Paints the global rectangle `rect` of the paint of view `t0`, piece by piece of the torus. */
  #paintGlobal(t0: Transform, rect: Rect, paint: P): void {
    const store = this.#store!;
    const r = t0.ratio;
    const pad = this.#pad(r);
    for (const { at, kx, ky } of torusPieces(rect, store.width, store.height)) {
      const left = (kx * store.width - pad) / r;
      const top = (ky * store.height - pad) / r;
      store.paintPiece(at, t0.onSurface(left, top, store.width / r, store.height / r), paint);
    }
  }
}

/** A dense layer painted into a software raster, uploaded to an off-screen surface piece by piece. */
export class RasterLayer extends WrappedLayer<RasterPaint> {
  readonly #makeSurface: SurfaceFactory;

  constructor(margin = 128, makeSurface: SurfaceFactory = offscreenSurface) {
    super(margin);
    this.#makeSurface = makeSurface;
  }

  protected makeStore(width: number, height: number, ratio: number): Store<RasterPaint> | null {
    const surface = this.#makeSurface(width, height);
    if (surface === null) return null;
    const raster = new Raster(width, height, ratio);
    return {
      width,
      height,
      ratio,
      image: surface.image,
      paintPiece(at, t, paint) {
        raster.clearRect(at.x0, at.y0, at.x1, at.y1);
        raster.clipTo(at.x0, at.y0, at.x1, at.y1);
        paint(raster, t);
        surface.put(raster, at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0);
        raster.clipTo(0, 0, raster.width, raster.height);
      },
    };
  }
}

/** Draws on an off-screen canvas context in CSS pixels, as on the map's own. */
export type CanvasPaint = (ctx: CanvasRenderingContext2D, t: Transform) => void;

export type ContextFactory = (width: number, height: number) => { image: CanvasImageSource; context: CanvasRenderingContext2D } | null;

function offscreenContext(width: number, height: number): ReturnType<ContextFactory> {
  const made = offscreenCanvas(width, height);
  return made === null ? null : { image: made.canvas, context: made.context as CanvasRenderingContext2D };
}

/**
 * A layer drawn with the canvas's own operations (images, paths) into an
 * off-screen canvas: a pan within the margin costs one blit instead of
 * drawing again.
 */
export class CanvasLayer extends WrappedLayer<CanvasPaint> {
  readonly #makeContext: ContextFactory;

  constructor(margin = 128, makeContext: ContextFactory = offscreenContext) {
    super(margin);
    this.#makeContext = makeContext;
  }

  protected makeStore(width: number, height: number, ratio: number): Store<CanvasPaint> | null {
    const made = this.#makeContext(width, height);
    if (made === null) return null;
    const { context } = made;
    return {
      width,
      height,
      ratio,
      image: made.image,
      paintPiece(at, t, paint) {
        context.save();
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0);
        context.beginPath();
        context.rect(at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0);
        context.clip();
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        paint(context, t);
        context.restore();
      },
    };
  }
}
