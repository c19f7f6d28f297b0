// A dense layer painted into a software raster larger than the canvas and
// kept while only the pan changes: a pan then costs one blit, not a repaint.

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

interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const emptyRect: Rect = { x0: 0, y0: 0, x1: 0, y1: 0 };

function union(a: Rect, b: Rect): Rect {
  if (a.x0 >= a.x1 || a.y0 >= a.y1) return { ...b };
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return { ...a };
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

export type RasterPaint = (raster: Raster, t: Transform) => void;

interface Painted {
  key: readonly unknown[];
  t: Transform;
}

function sameKey(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

export class RasterLayer {
  readonly #margin: number;
  readonly #makeSurface: SurfaceFactory;
  #raster: Raster | null = null;
  #surface: Surface | null = null;
  #painted: Painted | null = null;
  /** The rectangle put to the surface last time: what the next put must also cover. */
  #lastPut: Rect = emptyRect;

  /** `margin`: CSS pixels painted beyond each canvas edge, what a pan may reveal without a repaint. */
  constructor(margin = 256, makeSurface: SurfaceFactory = offscreenSurface) {
    this.#margin = margin;
    this.#makeSurface = makeSurface;
  }

  /** Forgets what was painted: the next draw paints afresh. */
  invalidate(): void {
    this.#painted = null;
  }

  /**
   * Draws the layer: repaints through `paint` unless `key` (every input of
   * the painting but the pan, compared member by member) and the scale,
   * centre and canvas size are those of the last paint and the pan has not
   * moved beyond the margin. Gives true when it repainted.
   */
  draw(ctx: CanvasRenderingContext2D, t: Transform, key: readonly unknown[], paint: RasterPaint): boolean {
    const margin = this.#margin;
    const painted = this.#painted;
    let repainted = false;
    if (painted === null || !this.#reusable(painted, t, key)) {
      if (!this.#repaint(t, key, paint)) return false;
      repainted = true;
    }
    const at = this.#painted!.t;
    const r = t.ratio;
    const left = (margin - (t.anchorX - at.anchorX)) * r;
    const top = (margin - (t.anchorY - at.anchorY)) * r;
    const smoothing = ctx.imageSmoothingEnabled;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.#surface!.image, left, top, t.width * r, t.height * r, 0, 0, t.width, t.height);
    ctx.imageSmoothingEnabled = smoothing;
    return repainted;
  }

  #reusable(painted: Painted, t: Transform, key: readonly unknown[]): boolean {
    const p = painted.t;
    return (
      sameKey(painted.key, key) &&
      p.width === t.width &&
      p.height === t.height &&
      p.ratio === t.ratio &&
      p.m === t.m &&
      p.centerX === t.centerX &&
      p.centerZ === t.centerZ &&
      Math.abs(t.anchorX - p.anchorX) <= this.#margin &&
      Math.abs(t.anchorY - p.anchorY) <= this.#margin
    );
  }

  #repaint(t: Transform, key: readonly unknown[], paint: RasterPaint): boolean {
    const margin = this.#margin;
    const cssWidth = t.width + 2 * margin;
    const cssHeight = t.height + 2 * margin;
    const width = Math.ceil(cssWidth * t.ratio);
    const height = Math.ceil(cssHeight * t.ratio);
    let raster = this.#raster;
    if (raster === null || raster.width !== width || raster.height !== height || raster.scale !== t.ratio) {
      const surface = this.#makeSurface(width, height);
      if (surface === null) return false;
      raster = new Raster(width, height, t.ratio);
      this.#raster = raster;
      this.#surface = surface;
      this.#lastPut = emptyRect;
    } else {
      raster.clear();
    }
    paint(raster, t.onSurface(-margin, -margin, cssWidth, cssHeight));
    // What was painted now, and what was painted before and is clear now.
    const put = union(raster.dirty, this.#lastPut);
    if (put.x0 < put.x1 && put.y0 < put.y1) this.#surface!.put(raster, put.x0, put.y0, put.x1 - put.x0, put.y1 - put.y0);
    this.#lastPut = { ...raster.dirty };
    this.#painted = { key: [...key], t };
    return true;
  }
}
