// A dense layer painted into a software raster and uploaded to an off-screen
// surface piece by piece: the structures and vein dots of the maps.

import { offscreenCanvas } from './canvas';
import { Raster } from './raster';
import type { Transform } from '../transform';
import { defaultMargin, WrappedLayer, type Store } from './wrappedLayer';

/** An off-screen image that a raster of its size is copied into. */
export interface Surface {
  /** What the map's context draws from. */
  readonly image: CanvasImageSource;
  /**
   * Copies the rectangle (device pixels) of `raster` to the same place of
   * the image. The image is the raster's own: it may skip what has not
   * changed since the raster last went into it.
   */
  put(raster: Raster, x: number, y: number, width: number, height: number): void;
  /** Clears device rows `y0` to `y1` of an image never written: makes that memory once, before a frame writes it. */
  touch?(y0: number, y1: number): void;
}

export type SurfaceFactory = (width: number, height: number) => Surface | null;

/** An off-screen canvas of the given size, or null when the web view cannot make one. */
export function offscreenSurface(
  width: number,
  height: number,
  makeCanvas: (width: number, height: number) => ReturnType<typeof offscreenCanvas> = offscreenCanvas,
): Surface | null {
  const made = makeCanvas(width, height);
  if (made === null) return null;
  const { canvas, context } = made;
  let image: ImageData | null = null;
  return {
    image: canvas,
    put(raster, x, y, w, h) {
      // The canvas holds the raster but for what changed since: only that is converted and uploaded.
      const changed = raster.takeChanged(x, y, x + w, y + h);
      if (changed === null) return;
      const { x0, y0, x1, y1 } = changed;
      // Image data over the raster's own pixels, handed over where they changed.
      const pixels = raster.handOver(x0, y0, x1, y1);
      if (image?.data !== pixels) image = new ImageData(pixels, raster.width, raster.height);
      context.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
    },
    touch(y0, y1) {
      context.clearRect(0, y0, width, y1 - y0);
    },
  };
}

export type RasterPaint = (raster: Raster, t: Transform) => void;

/** A dense layer painted into a software raster, uploaded to an off-screen surface piece by piece. */
export class RasterLayer extends WrappedLayer<RasterPaint> {
  readonly #makeSurface: SurfaceFactory;

  constructor(margin = defaultMargin, makeSurface: SurfaceFactory = offscreenSurface, now?: () => number) {
    super(margin, true, now);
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
      inked: () => raster.inked,
      touch: surface.touch === undefined ? undefined : (y0, y1) => surface.touch!(y0, y1),
    };
  }
}
