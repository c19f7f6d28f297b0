// The pure parts of the ore restore tool: the box from a drag, its preview,
// the edit it queues, the reading of a blocked answer and the panel's texts.

import type { BlockedSample, RestoreBlocked, VeinRow } from '../types/answers';
import type { RestoreOresInBox } from '../types/edits';
import { formatCount } from '../shared/intl';
import type { Transform } from './transform';
import { dropEstimate } from './ores/drops';

/** A box being dragged, canvas pixels; live while the button is held. */
export interface RestoreDrag {
  sx0: number;
  sy0: number;
  sx1: number;
  sy1: number;
  live: boolean;
}

/** The chosen box in whole metres, bounds inclusive. */
export interface RestoreSelection {
  xMin: number;
  xMax: number;
  zMin: number;
  zMax: number;
}

const int32 = { min: -2147483648, max: 2147483647 };

function toInt32(v: number): number {
  return Math.min(int32.max, Math.max(int32.min, v));
}

/** The box of a released drag: null unless it spans more than 4 px on both axes. */
export function selectionFromDrag(drag: RestoreDrag, t: Transform): RestoreSelection | null {
  if (!(Math.abs(drag.sx1 - drag.sx0) > 4 && Math.abs(drag.sy1 - drag.sy0) > 4)) return null;
  const [xa, za] = t.screenToWorld(drag.sx0, drag.sy0);
  const [xb, zb] = t.screenToWorld(drag.sx1, drag.sy1);
  return {
    xMin: toInt32(Math.floor(Math.min(xa, xb))),
    xMax: toInt32(Math.ceil(Math.max(xa, xb))),
    zMin: toInt32(Math.floor(Math.min(za, zb))),
    zMax: toInt32(Math.ceil(Math.max(za, zb))),
  };
}

export interface RestorePreviewRow {
  ore_name: string;
  veins: number;
  blocks: number;
  ore: number;
}

export interface RestorePreview {
  rows: RestorePreviewRow[];
  totalVeins: number;
  totalBlocks: number;
  totalOre: number;
  skippedHiddenVeins: number;
}

/**
 * What restoring the box gives back: the recorded veins whose origin lies in
 * it and that miss blocks, per ore, most blocks first. Veins of hidden ores
 * are counted apart and left out. Null without a selection or an overlay.
 */
export function restorePreview(
  veins: readonly VeinRow[] | null,
  selection: RestoreSelection | null,
  hiddenOres: ReadonlySet<string>,
  miningYield: number,
): RestorePreview | null {
  if (veins === null || selection === null) return null;
  const rows = new Map<string, RestorePreviewRow>();
  const preview: RestorePreview = { rows: [], totalVeins: 0, totalBlocks: 0, totalOre: 0, skippedHiddenVeins: 0 };
  for (const vein of veins) {
    if (!vein.is_touched) continue;
    if (vein.world_x < selection.xMin || vein.world_x > selection.xMax) continue;
    if (vein.world_z < selection.zMin || vein.world_z > selection.zMax) continue;
    const mined = Math.max(0, vein.total_blocks - vein.remaining_blocks);
    if (mined === 0) continue;
    if (hiddenOres.has(vein.ore_name)) {
      preview.skippedHiddenVeins += 1;
      continue;
    }
    const ore = mined * dropEstimate(vein.min_drop, vein.max_drop, miningYield).mean;
    let row = rows.get(vein.ore_name);
    if (row === undefined) {
      row = { ore_name: vein.ore_name, veins: 0, blocks: 0, ore: 0 };
      rows.set(vein.ore_name, row);
    }
    row.veins += 1;
    row.blocks += mined;
    row.ore += ore;
    preview.totalVeins += 1;
    preview.totalBlocks += mined;
    preview.totalOre += ore;
  }
  preview.rows = [...rows.values()].sort((a, b) => b.blocks - a.blocks);
  return preview;
}

/** The edit that restores the box at any depth: only the preview's ores, or every ore without a preview. */
export function restoreEdit(selection: RestoreSelection, preview: RestorePreview | null): RestoreOresInBox {
  return {
    kind: 'RestoreOresInBox',
    x_min: selection.xMin,
    x_max: selection.xMax,
    y_min: int32.min,
    y_max: int32.max,
    z_min: selection.zMin,
    z_max: selection.zMax,
    allowed_ores: preview === null ? null : preview.rows.map((row) => row.ore_name),
  };
}

export type RestoreFailure = { error: string } | { blockedStructures: RestoreBlocked };

function isBlockedSample(value: unknown): value is BlockedSample {
  if (typeof value !== 'object' || value === null) return false;
  const sample = value as Record<string, unknown>;
  return typeof sample.prefab === 'string' && ['x', 'y', 'z'].every((k) => typeof sample[k] === 'number');
}

function isRestoreBlocked(value: unknown): value is RestoreBlocked {
  if (typeof value !== 'object' || value === null) return false;
  const blocked = value as Record<string, unknown>;
  return typeof blocked.count === 'number' && Array.isArray(blocked.samples) && blocked.samples.every(isBlockedSample);
}

/**
 * A failed validation: the structures when the text holds "BLOCKED:" and a
 * JSON object of the blocked shape after it, else the text itself as an
 * error. (A remainder that parses but is no such object is shown whole too,
 * rather than drawn as a list it is not.)
 */
export function readRestoreFailure(text: string): RestoreFailure {
  const at = text.indexOf('BLOCKED:');
  if (at < 0 || at + 8 >= text.length) return { error: text };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.slice(at + 8));
  } catch {
    return { error: text };
  }
  return isRestoreBlocked(parsed) ? { blockedStructures: parsed } : { error: text };
}

/** `word` with a plural s unless `n` is exactly 1. */
export function wordFor(n: number, word: string): string {
  return n === 1 ? word : `${word}s`;
}

/** "{n} {word}", n written plainly. */
function counted(n: number, word: string): string {
  return `${n} ${wordFor(n, word)}`;
}

/** The panel's bound lines: "{min} … {max} m" and the dimmed extent. */
export function restoreBoundsTexts(selection: RestoreSelection): { x: string; width: string; z: string; depth: string } {
  return {
    x: `${selection.xMin} … ${selection.xMax} m`,
    width: `(${selection.xMax - selection.xMin} m wide)`,
    z: `${selection.zMin} … ${selection.zMax} m`,
    depth: `(${selection.zMax - selection.zMin} m deep)`,
  };
}

/**
 * The pieces of the preview's line "Will restore {blocks} {block(s)} across
 * {veins} {vein(s)} (≈ {ore} ore)", whose three numbers are bold.
 */
export function restoreSummaryParts(preview: RestorePreview): { blocks: string; blockWord: string; veins: string; veinWord: string; ore: string } {
  return {
    blocks: formatCount(preview.totalBlocks),
    blockWord: wordFor(preview.totalBlocks, 'block'),
    veins: String(preview.totalVeins),
    veinWord: wordFor(preview.totalVeins, 'vein'),
    ore: formatCount(Math.round(preview.totalOre)),
  };
}

/** The line shown when every restorable vein of the box is hidden; the word "hidden" is emphasised by the view. */
export function allHiddenTexts(skipped: number): { before: string; after: string } {
  return {
    before: 'Every restorable vein in this region is currently ',
    after: ` in the legend (${counted(skipped, 'vein')} would have been restored). Show the relevant ores to include them.`,
  };
}

export function skippedHiddenText(skipped: number): string {
  return `Skipping ${counted(skipped, 'vein')} hidden in the legend. Show those ores to include them.`;
}

/** The heading of a blocked answer and the last item when it holds fewer samples than structures. */
export function blockedTexts(blocked: RestoreBlocked): { heading: string; more: string | null } {
  const rest = blocked.count - blocked.samples.length;
  return {
    heading: `Region blocked by ${counted(blocked.count, 'structure')}.`,
    more: rest > 0 ? `… and ${rest} more` : null,
  };
}

export function blockedSampleText(sample: BlockedSample): string {
  return `(${sample.x}, ${sample.y}, ${sample.z})`;
}

/** The queued toast's two lines ("blocks" even for 1). */
export function queuedToastTexts(queued: { veins: number; blocks: number; ore: number }): { title: string; detail: string } {
  return {
    title: `✓ Queued: restore ${formatCount(queued.blocks)} blocks`,
    detail: `across ${counted(queued.veins, 'vein')} (≈ ${formatCount(Math.round(queued.ore))} ore).`,
  };
}

/** The box under a live drag, the last layer of the Ores map. */
export function drawRestoreBox(ctx: CanvasRenderingContext2D, drag: RestoreDrag): void {
  const x = Math.min(drag.sx0, drag.sx1);
  const y = Math.min(drag.sy0, drag.sy1);
  const w = Math.abs(drag.sx1 - drag.sx0);
  const h = Math.abs(drag.sy1 - drag.sy0);
  ctx.fillStyle = 'rgba(80, 220, 240, 0.10)';
  ctx.fillRect(x, y, w, h);
  ctx.strokeStyle = 'rgb(80, 220, 240)';
  ctx.lineWidth = 1.2;
  ctx.setLineDash([4, 3]);
  ctx.strokeRect(x, y, w, h);
  ctx.setLineDash([]);
}
