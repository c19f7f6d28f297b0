// One redraw of a map canvas: the backing store, the background, the view's
// layers, then the scale bar and the compass, then what must lie over those.

import { drawCompassRose, drawScaleBar } from './overlays';
import { Transform, type ViewportFields } from './transform';

/** How the frame being drawn stands: what layers that are dear to paint go by. */
export interface FrameState {
  /** The view is being dragged or wheeled: a layer may show what it holds, moved, and paint afresh later. */
  readonly moving: boolean;
  /** Milliseconds the frame has drawn for so far, where it is timed. */
  readonly spent?: number;
  /** Asks for one more frame: a layer has painting left to do. */
  again(): void;
}

/** A frame at rest that asks for nothing more. */
export const stillFrame: FrameState = { moving: false, again: () => {} };

/** One drawing step of a map: draws in CSS pixels through `t`. */
export type Layer = (ctx: CanvasRenderingContext2D, t: Transform, frame: FrameState) => void;

/** What the frame needs of the canvas element. */
export interface FrameCanvas {
  readonly clientWidth: number;
  readonly clientHeight: number;
  width: number;
  height: number;
}

export const mapBackground = 'rgba(0, 0, 0, 0.85)';

/** Device pixels per CSS pixel: the display's ratio, never below 1 (1 when none is given). */
export function pixelRatio(devicePixelRatio: number | undefined): number {
  return Number.isFinite(devicePixelRatio) ? Math.max(1, devicePixelRatio as number) : 1;
}

/** Device pixels for `css` CSS pixels at `ratio`, halves rounded up. */
export function backingSize(css: number, ratio: number): number {
  return Math.round(css * ratio);
}

/**
 * Sizes the backing store to the canvas and fills it with the background;
 * gives the canvas's size in CSS pixels, or null when it has none (a hidden
 * tab): then the store is left alone.
 */
export function clearFrame(canvas: FrameCanvas, ctx: CanvasRenderingContext2D, ratio: number): { width: number; height: number } | null {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (width === 0 || height === 0) return null;
  // Assigning a size reallocates and clears the store even when it is the
  // same, so only a real change is written.
  const backingWidth = backingSize(width, ratio);
  const backingHeight = backingSize(height, ratio);
  if (canvas.width !== backingWidth) canvas.width = backingWidth;
  if (canvas.height !== backingHeight) canvas.height = backingHeight;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = mapBackground;
  ctx.fillRect(0, 0, width, height);
  return { width, height };
}

/**
 * Draws one frame; gives the transform it drew with, or null when the canvas
 * has no size (a hidden tab): then the previous content is left alone.
 */
export function drawFrame(
  canvas: FrameCanvas,
  ctx: CanvasRenderingContext2D,
  ratio: number,
  view: ViewportFields,
  layers: readonly Layer[],
  after: readonly Layer[] = [],
  frame: FrameState = stillFrame,
): Transform | null {
  const size = clearFrame(canvas, ctx, ratio);
  if (size === null) return null;
  const { width, height } = size;
  const t = Transform.of(view, width, height, ratio);
  for (const layer of layers) layer(ctx, t, frame);
  drawScaleBar(ctx, height, view.m);
  drawCompassRose(ctx, width);
  for (const layer of after) layer(ctx, t, frame);
  return t;
}
