// A layer drawn with the canvas's own operations into an off-screen canvas:
// the terrain under the maps' markers.

import { offscreenCanvas } from './canvas';
import { include, intersect, isEmpty, type PixelRect } from './raster';
import type { Transform } from '../transform';
import { defaultMargin, WrappedLayer, type Store } from './wrappedLayer';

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

  constructor(margin = defaultMargin, makeContext: ContextFactory = offscreenContext) {
    super(margin, false);
    this.#makeContext = makeContext;
  }

  protected makeStore(width: number, height: number, ratio: number): Store<CanvasPaint> | null {
    const made = this.#makeContext(width, height);
    if (made === null) return null;
    const { context } = made;
    // Where anything was ever painted: a new canvas is clear, and clearing
    // the whole of one, a store of megabytes, would only write its fresh
    // pages (15 ms in the web view).
    const used: PixelRect = { x0: 0, y0: 0, x1: 0, y1: 0 };
    return {
      width,
      height,
      ratio,
      image: made.image,
      paintPiece(at, t, paint) {
        context.save();
        context.setTransform(1, 0, 0, 1, 0, 0);
        const stale = intersect(at, used);
        if (!isEmpty(stale)) context.clearRect(stale.x0, stale.y0, stale.x1 - stale.x0, stale.y1 - stale.y0);
        include(used, at.x0, at.y0, at.x1, at.y1);
        context.beginPath();
        context.rect(at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0);
        context.clip();
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        paint(context, t);
        context.restore();
      },
      touch(y0, y1) {
        context.clearRect(0, y0, width, y1 - y0);
      },
    };
  }
}
