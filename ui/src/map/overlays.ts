// The two fixed overlays drawn over every map: the scale bar near the lower
// left corner and the compass near the upper right one.

import type { Transform } from './transform';

/** The font family of every text drawn on a map canvas. */
export const mapFont = 'ui-monospace, Menlo, monospace';

/** 1, 2 or 5 × 10^k metres near `v`; a value that rounds up to 10 × 10^k gives the next power of ten. */
export function niceScaleLength(v: number): number {
  const p = Math.pow(10, Math.floor(Math.log10(Math.max(v, 1))));
  const a = v / p;
  const factor = a < 1.5 ? 1 : a < 3.5 ? 2 : a < 7.5 ? 5 : 10;
  return factor * p;
}

/** The scale bar of a canvas `height` CSS pixels high at scale `m`. */
export function drawScaleBar(ctx: CanvasRenderingContext2D, height: number, m: number): void {
  const length = niceScaleLength(120 * m);
  const px = length / m;
  const y = height - 22;
  ctx.strokeStyle = 'rgba(255,255,255,0.7)';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(16, y);
  ctx.lineTo(16 + px, y);
  ctx.moveTo(16, y - 4);
  ctx.lineTo(16, y + 4);
  ctx.moveTo(16 + px, y - 4);
  ctx.lineTo(16 + px, y + 4);
  ctx.stroke();
  ctx.fillStyle = 'rgba(255,255,255,0.9)';
  ctx.font = `11px ${mapFont}`;
  ctx.textAlign = 'center';
  ctx.fillText(`${Math.round(length)} m`, 16 + px / 2, y + 14);
  ctx.textAlign = 'start';
}

/** The compass of a canvas `width` CSS pixels wide: Z+ up, X+ right. */
export function drawCompassRose(ctx: CanvasRenderingContext2D, width: number): void {
  const cx = width - 30;
  ctx.strokeStyle = 'rgba(255,255,255,0.5)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(cx, 44);
  ctx.lineTo(cx, 16);
  ctx.moveTo(width - 44, 30);
  ctx.lineTo(width - 16, 30);
  ctx.stroke();
  ctx.font = `10px ${mapFont}`;
  ctx.fillStyle = 'rgba(255,255,255,0.8)';
  ctx.textAlign = 'center';
  ctx.fillText('Z+', cx, 12);
  ctx.textAlign = 'start';
  ctx.fillText('X+', width - 12, 34);
}

/** Strokes a horizontal and a vertical line across the whole canvas through (x, y) in the current style. */
export function strokeCrosshair(ctx: CanvasRenderingContext2D, t: Transform, x: number, y: number): void {
  ctx.beginPath();
  ctx.moveTo(0, y);
  ctx.lineTo(t.width, y);
  ctx.moveTo(x, 0);
  ctx.lineTo(x, t.height);
  ctx.stroke();
}

/** Where the pointer is over a map stage, and the stage's size: what a hover card is placed by. */
export interface HoverPoint {
  sx: number;
  sy: number;
  width: number;
  height: number;
}

/** The hover point of a pointer at (sx, sy) on a canvas drawn through `t`. */
export function hoverPoint(sx: number, sy: number, t: { width: number; height: number }): HoverPoint {
  return { sx, sy, width: t.width, height: t.height };
}

/**
 * Where a hover card goes in the stage for the pointer at canvas point
 * (sx, sy): 14 px right of and below it, but keeping `room` (the card's
 * allowance) from the canvas's right and bottom edges.
 */
export function cardPosition(sx: number, sy: number, canvasWidth: number, canvasHeight: number, room: { x: number; y: number }): { left: number; top: number } {
  return { left: Math.min(sx + 14, canvasWidth - room.x), top: Math.min(sy + 14, canvasHeight - room.y) };
}
