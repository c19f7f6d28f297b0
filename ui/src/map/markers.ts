// The save's structures as small squares and one player as a cross in a ring.

import type { PlayerRow, StructureRow } from '../types/answers';
import { parseColor, type Rgba } from './layers/color';
import { pointGridFor } from './pointGrid';
import { RasterLayer } from './layers/rasterLayer';
import type { Raster } from './layers/raster';
import type { Transform } from './transform';

export interface StructureColors {
  frame: string;
  other: string;
}

export const oresStructureColors: StructureColors = { frame: 'rgba(255,200,0,0.55)', other: 'rgba(255,255,255,0.32)' };
/** The Battery map draws its squares fainter than the swatches of its legend key. */
export const batteryStructureColors: StructureColors = { frame: 'rgba(255, 200, 0, 0.45)', other: 'rgba(255, 255, 255, 0.22)' };
export const playerColor = 'rgb(80, 220, 240)';

/** A row the maps can place: x and z finite numbers. */
export function placed<T extends { x: number | null; z: number | null }>(row: T): row is T & { x: number; z: number } {
  return Number.isFinite(row.x) && Number.isFinite(row.z);
}

/** Side of a structure square in CSS pixels: 6 up to 0.25 m/px, 2 from 0.75 m/px on. */
export function structureSide(m: number): number {
  return Math.max(2, Math.min(6, 1.5 / m));
}

const colorCache = new Map<string, Rgba>();

/** The colour of a CSS colour text as numbers; black for a text it cannot read. */
export function rgbaOf(text: string): Rgba {
  let color = colorCache.get(text);
  if (color === undefined) {
    color = parseColor(text) ?? { r: 0, g: 0, b: 0, a: 1 };
    colorCache.set(text, color);
  }
  return color;
}

/**
 * Where a shape's centre must lie to be painted: within `margin` of the
 * surface (what the canvas would draw) and within `reach` (the shape's own
 * size) of the raster's clip (what can show).
 */
export function cullBounds(raster: Raster, t: Transform, margin: number, reach: number): { left: number; top: number; right: number; bottom: number } {
  const clip = raster.bounds;
  return {
    left: Math.max(-margin, clip.left - reach),
    top: Math.max(-margin, clip.top - reach),
    right: Math.min(t.width + margin, clip.right + reach),
    bottom: Math.min(t.height + margin, clip.bottom + reach),
  };
}

/** The world rectangle under canvas rectangle `bounds` of `t`: [x0, x1] × [z0, z1]. */
export function worldBounds(t: Transform, bounds: { left: number; top: number; right: number; bottom: number }): { x0: number; z0: number; x1: number; z1: number } {
  return { x0: t.worldX(bounds.left), x1: t.worldX(bounds.right), z0: t.worldZ(bounds.bottom), z1: t.worldZ(bounds.top) };
}

/**
 * Paints one square per structure in list order (later ones on top), those
 * that reach into the raster's clip; rows without a finite x or z are left out.
 */
export function paintStructures(raster: Raster, t: Transform, structures: readonly StructureRow[], colors: StructureColors): void {
  const q = structureSide(t.m);
  const half = q / 2;
  const frame = rgbaOf(colors.frame);
  const other = rgbaOf(colors.other);
  const bounds = cullBounds(raster, t, 10, half);
  const { left, top, right, bottom } = bounds;
  const grid = pointGridFor(structures);
  const area = worldBounds(t, bounds);
  for (const i of grid.within(area.x0, area.z0, area.x1, area.z1)) {
    const sx = t.screenX(grid.x[i]);
    const sy = t.screenY(grid.z[i]);
    if (sx < left || sy < top || sx > right || sy > bottom) continue;
    raster.fillRect(sx - half, sy - half, q, q, structures[i].is_frame ? frame : other);
  }
}

/** The structure squares of a map as a cached layer of their own (the Battery map's). */
export class StructureMarkers {
  readonly #layer: RasterLayer;

  constructor(layer = new RasterLayer()) {
    this.#layer = layer;
  }

  draw(ctx: CanvasRenderingContext2D, t: Transform, structures: readonly StructureRow[], colors: StructureColors): void {
    this.#layer.draw(ctx, t, [structures, colors.frame, colors.other], (raster, surface) => paintStructures(raster, surface, structures, colors));
  }
}

/** The cross and ring at `player`; nothing when it lies more than 20 px off the canvas or has no finite x or z. */
export function drawPlayer(ctx: CanvasRenderingContext2D, t: Transform, player: PlayerRow): void {
  if (!placed(player)) return;
  const sx = t.screenX(player.x);
  const sy = t.screenY(player.z);
  if (sx < -20 || sy < -20 || sx > t.width + 20 || sy > t.height + 20) return;
  ctx.strokeStyle = playerColor;
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.moveTo(sx - 8, sy);
  ctx.lineTo(sx + 8, sy);
  ctx.moveTo(sx, sy - 8);
  ctx.lineTo(sx, sy + 8);
  ctx.stroke();
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.arc(sx, sy, 4, 0, Math.PI * 2);
  ctx.stroke();
}
