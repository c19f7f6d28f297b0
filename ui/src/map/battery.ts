// The Battery map's own pure parts: charge classes, the filters and counts,
// the glyph, the hit test, the fit and the texts of the card and panel.

import type { BatteryRow } from '../types/answers';
import { mapFont, strokeCrosshair } from './overlays';
import type { Transform, ViewportFields } from './transform';

export type BucketId = 'empty' | 'low' | 'medium' | 'high' | 'full' | 'unknown';

export interface ChargeBucket {
  id: BucketId;
  label: string;
  color: string;
}

/** The six charge classes in legend order. */
export const chargeBuckets: readonly ChargeBucket[] = [
  { id: 'empty', label: 'Empty', color: 'rgb(140, 26, 26)' },
  { id: 'low', label: 'Low', color: 'rgb(230, 70, 70)' },
  { id: 'medium', label: 'Medium', color: 'rgb(230, 200, 60)' },
  { id: 'high', label: 'High', color: 'rgb(128, 215, 76)' },
  { id: 'full', label: 'Full', color: 'rgb(60, 200, 80)' },
  { id: 'unknown', label: 'Unknown', color: 'rgb(140, 140, 140)' },
];

const bucketColors = new Map(chargeBuckets.map((bucket) => [bucket.id, bucket.color]));

export const allBuckets: ReadonlySet<BucketId> = new Set(chargeBuckets.map((bucket) => bucket.id));

export function bucketColor(id: BucketId): string {
  return bucketColors.get(id)!;
}

type Charge = Pick<BatteryRow, 'power_stored' | 'capacity'>;

/** The charge class: unknown without a capacity, empty without stored power, else by the ratio. */
export function chargeBucket(battery: Charge): BucketId {
  const capacity = battery.capacity ?? 0;
  const stored = battery.power_stored ?? 0;
  if (!(capacity > 0)) return 'unknown';
  if (!(stored > 0)) return 'empty';
  const ratio = stored / capacity;
  if (ratio >= 0.995) return 'full';
  if (ratio >= 0.66) return 'high';
  if (ratio >= 0.33) return 'medium';
  return 'low';
}

/** The stored power in percent of the capacity, rounded (halves up); null without a capacity. */
export function chargePercent(battery: Charge): number | null {
  const capacity = battery.capacity ?? 0;
  return capacity > 0 ? Math.round(((battery.power_stored ?? 0) / capacity) * 100) : null;
}

/** A battery the maps can place: one with a finite x and z. */
export type PlacedBattery = BatteryRow & { x: number; z: number };

function isPlaced(b: BatteryRow): b is PlacedBattery {
  return Number.isFinite(b.x) && Number.isFinite(b.z);
}

/** The batteries with both x and z, in answer order. */
export function placedBatteries(batteries: readonly BatteryRow[]): PlacedBattery[] {
  return batteries.filter(isPlaced);
}

export interface BatteryFilters {
  visibleBuckets: ReadonlySet<BucketId>;
  /** "All" or one prefab. */
  prefabFilter: string;
  searchText: string;
}

/** The search, trimmed and lower-cased, in the lower-cased prefab or name, or in the reference id as it is. */
export function matchesSearch(battery: BatteryRow, searchText: string): boolean {
  const needle = searchText.trim().toLowerCase();
  if (needle === '') return true;
  return battery.prefab.toLowerCase().includes(needle) || battery.custom_name.toLowerCase().includes(needle) || battery.reference_id.includes(needle);
}

export function shownBatteries<T extends BatteryRow>(placed: readonly T[], filters: BatteryFilters): T[] {
  return placed.filter(
    (b) =>
      (filters.prefabFilter === 'All' || filters.prefabFilter === b.prefab) &&
      filters.visibleBuckets.has(chargeBucket(b)) &&
      matchesSearch(b, filters.searchText),
  );
}

/** Placed batteries per prefab, most first; equal counts in the order of their first battery. */
export function prefabCounts(placed: readonly BatteryRow[]): { prefab: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const b of placed) counts.set(b.prefab, (counts.get(b.prefab) ?? 0) + 1);
  return [...counts].map(([prefab, count]) => ({ prefab, count })).sort((a, b) => b.count - a.count);
}

export function bucketCounts(placed: readonly BatteryRow[]): Record<BucketId, number> {
  const counts: Record<BucketId, number> = { empty: 0, low: 0, medium: 0, high: 0, full: 0, unknown: 0 };
  for (const b of placed) counts[chargeBucket(b)] += 1;
  return counts;
}

/** The shown battery nearest to canvas point (sx, sy) and closer than 16 px; the first wins a tie. */
export function batteryAt(sx: number, sy: number, t: Transform, shown: readonly PlacedBattery[]): PlacedBattery | null {
  let best: PlacedBattery | null = null;
  let bestD = 256;
  for (const b of shown) {
    const dx = t.screenX(b.x) - sx;
    const dy = t.screenY(b.z) - sy;
    const d = dx * dx + dy * dy;
    if (d < bestD) {
      best = b;
      bestD = d;
    }
  }
  return best;
}

/**
 * The viewport that shows every shown battery on a canvas of the given
 * client size (700 × 500 for a size of 0): at least 50 m each way, at least
 * 0.2 m/px. Without batteries: the middle of the world at 1 m/px.
 */
export function fitAll(shown: readonly PlacedBattery[], clientWidth: number, clientHeight: number): ViewportFields {
  const width = clientWidth || 700;
  const height = clientHeight || 500;
  if (shown.length === 0) return { centerX: 0, centerZ: 0, m: 1, panX: 0, panY: 0 };
  let xmin = Infinity;
  let xmax = -Infinity;
  let zmin = Infinity;
  let zmax = -Infinity;
  for (const b of shown) {
    xmin = Math.min(xmin, b.x);
    xmax = Math.max(xmax, b.x);
    zmin = Math.min(zmin, b.z);
    zmax = Math.max(zmax, b.z);
  }
  const spanX = Math.max(50, (xmax - xmin) * 1.2);
  const spanZ = Math.max(50, (zmax - zmin) * 1.2);
  return { centerX: (xmin + xmax) / 2, centerZ: (zmin + zmax) / 2, m: Math.max(spanX / width, spanZ / height, 0.2), panX: 0, panY: 0 };
}

/** A closed box path with corners rounded by quadratic curves (radius at most half a side). */
export function roundedBoxPath(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, radius: number): void {
  const r = Math.min(radius, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + w - r, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + r);
  ctx.lineTo(x + w, y + h - r);
  ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  ctx.lineTo(x + r, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

export const selectionRingColor = 'rgb(80, 220, 240)';

/** The battery glyphs, in list order; the charge text only below 0.8 m/px. */
export function drawBatteryGlyphs(ctx: CanvasRenderingContext2D, t: Transform, shown: readonly PlacedBattery[], selectedId: string | null): void {
  ctx.font = `bold 10px ${mapFont}`;
  ctx.textAlign = 'center';
  const labelled = t.m < 0.8;
  for (const b of shown) {
    const sx = t.screenX(b.x);
    const sy = t.screenY(b.z);
    if (sx < -40 || sy < -40 || sx > t.width + 40 || sy > t.height + 40) continue;
    const left = sx - 7;
    const top = sy - 4.5;
    const color = bucketColor(chargeBucket(b));
    roundedBoxPath(ctx, left, top, 14, 9, 1.5);
    ctx.fillStyle = 'rgba(0, 0, 0, 0.85)';
    ctx.fill();
    ctx.fillStyle = color;
    const capacity = b.capacity ?? 0;
    if (capacity > 0) {
      const fill = Math.max(1, 14 * Math.min(1, Math.max(0, (b.power_stored ?? 0) / capacity)));
      roundedBoxPath(ctx, left, top, fill, 9, 1.5);
      ctx.globalAlpha = 0.9;
    } else {
      ctx.globalAlpha = 0.45;
    }
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.fillStyle = 'rgba(255, 255, 255, 0.7)';
    ctx.fillRect(left + 14, sy - 2.25, 2, 4.5);
    roundedBoxPath(ctx, left, top, 14, 9, 1.5);
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.55)';
    ctx.lineWidth = 0.8;
    ctx.stroke();
    if (selectedId !== null && b.reference_id === selectedId) {
      roundedBoxPath(ctx, left - 3, top - 3, 20, 15, 3);
      ctx.strokeStyle = selectionRingColor;
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
    if (labelled) {
      const percent = chargePercent(b);
      ctx.fillStyle = color;
      ctx.fillText(percent === null ? '?' : `${percent}%`, sx, sy - 8.5);
    }
  }
  ctx.textAlign = 'start';
}

/** The centre crosshair of the Battery map. */
export function drawCentreCrosshair(ctx: CanvasRenderingContext2D, t: Transform): void {
  const cx = t.screenX(t.centerX);
  const cy = t.screenY(t.centerZ);
  ctx.strokeStyle = 'rgba(255,255,255,0.06)';
  ctx.lineWidth = 1;
  strokeCrosshair(ctx, t, cx, cy);
}

/** Joules as "{v} MJ" (two decimals), "{v} kJ" (one decimal) or "{v} J" (whole); "—" when unknown. */
export function formatEnergy(v: number | null): string {
  if (v === null || !Number.isFinite(v)) return '—';
  if (v >= 1_000_000) return `${(v / 1_000_000).toFixed(2)} MJ`;
  if (v >= 1_000) return `${(v / 1_000).toFixed(1)} kJ`;
  return `${Math.round(v)} J`;
}

/** The custom name, else the prefab. */
export function batteryName(b: BatteryRow): string {
  return b.custom_name !== '' ? b.custom_name : b.prefab;
}

function metres(v: number | null | undefined): string {
  return typeof v === 'number' && Number.isFinite(v) ? String(Math.round(v)) : '';
}

/** "X {x}, Y {y}, Z {z}" in whole metres, a missing coordinate left empty. */
export function batteryPositionText(b: Pick<BatteryRow, 'x' | 'y' | 'z'>): string {
  return `X ${metres(b.x)}, Y ${metres(b.y)}, Z ${metres(b.z)}`;
}

/** "Parent ref {id} " and "· slot {slot}"; null without a parent. */
export function batteryParentText(b: BatteryRow): string | null {
  if (b.parent_reference_id === '') return null;
  return `Parent ref ${b.parent_reference_id} ${b.parent_slot_id !== '' ? `· slot ${b.parent_slot_id}` : ''}`;
}

/** The width of the panel's charge bar in percent: 0-100. */
export function chargeBarPercent(b: Charge): number {
  return Math.max(0, Math.min(100, ((b.power_stored ?? 0) / (b.capacity ?? 0)) * 100));
}

/** "{shown} of {placed} batteries". */
export function batteryCountText(shown: number, placed: number): string {
  return `${shown} of ${placed} batteries`;
}

/** The room the battery card keeps from the right and bottom edges. */
export const batteryCardRoom = { x: 254, y: 130 };
