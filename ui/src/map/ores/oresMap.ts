// The Ores map's own pure parts: its initial scale, player choices, the
// legend, range rings, tooltips, status and number texts, and the dense
// marker layer (structures, simulated dots, recorded veins) it paints.

import type { DeepMinerRegion, PlayerRow, SimulatedVeins, StructureRow, VeinRow, WorldOverlay } from '../../types/answers';
import { formatCount } from '../../shared/intl';
import { oresStructureColors, paintStructures } from '../markers';
import { strokeCrosshair } from '../overlays';
import type { FrameState } from '../frame';
import { RasterLayer } from '../layers/rasterLayer';
import { prepareAhead } from '../layers/wrappedLayer';
import { scheduler, type Scheduler } from '../../shared/scheduler';
import type { Transform } from '../transform';
import { paintSimulatedDots, paintTouchedVeins, sameDots, selectDots, type DotCount, type DotSelection } from './dots';
import { dropEstimate } from './drops';
import { colorForOre } from './oreColors';
import { tallyInRadius, type VeinIndex } from './veinIndex';
import { shownAt, type VeinView } from './visibility';

/** The scale that shows `radius` metres: max(radius / 250, 0.25) m/px (0.4 for 100 m). */
export function initialScale(radius: number): number {
  return Math.max(radius / 250, 0.25);
}

export interface PlayerChoice {
  id: string;
  label: string;
  pos: PlayerRow;
}

function roundedCoordinate(v: number | null): string {
  return v === null || !Number.isFinite(v) ? '—' : String(Math.round(v));
}

/** One entry per player of the overlay: "{name} ({x}, {y}, {z})", "Player" without a name. */
export function playerChoices(overlay: WorldOverlay | null): PlayerChoice[] {
  return (overlay?.players ?? []).map((player) => ({
    id: player.reference_id,
    label: `${player.custom_name === '' || player.custom_name == null ? 'Player' : player.custom_name} (${roundedCoordinate(player.x)}, ${roundedCoordinate(player.y)}, ${roundedCoordinate(player.z)})`,
    pos: player,
  }));
}

/**
 * Whether a human's `State` is the game's for a body: dead, or decaying.
 * A save often keeps the body of a player who died before the one now playing.
 */
export function isDeadState(state: string): boolean {
  return state === 'Dead' || state === 'Decay';
}

/** The reference ids of the humans whose state is a body's; empty while the humans are not known. */
export function deadPlayerIds(humans: readonly { reference_id: string; state: string }[] | null): ReadonlySet<string> {
  return new Set((humans ?? []).filter((human) => isDeadState(human.state)).map((human) => human.reference_id));
}

/** The first player not known to be dead, else the first player; null without players. */
export function firstLivingPlayer(choices: readonly PlayerChoice[], dead: ReadonlySet<string>): PlayerChoice | null {
  return choices.find((choice) => !dead.has(choice.id)) ?? choices[0] ?? null;
}

/** The player the map centres on by itself: the first living one, while none is chosen. */
export function autoSelectedPlayer(
  choices: readonly PlayerChoice[],
  selectedPlayerId: string,
  dead: ReadonlySet<string> = new Set(),
): PlayerChoice | null {
  return selectedPlayerId === '' ? firstLivingPlayer(choices, dead) : null;
}

/** The ore names of the data that `seen` does not hold yet, in order of first appearance. */
export function newOreNames(seen: ReadonlySet<string>, overlay: WorldOverlay | null, index: VeinIndex | null): string[] {
  const fresh = new Set<string>();
  for (const vein of overlay?.veins ?? []) if (!seen.has(vein.ore_name)) fresh.add(vein.ore_name);
  for (const name of index?.oreNames ?? []) if (!seen.has(name)) fresh.add(name);
  return [...fresh];
}

export interface LegendRow {
  name: string;
  veins: number;
  estimatedOre: number;
}

/**
 * Per ore, the veins in the radius that pass the layer filter (hidden ores
 * too) and their estimated ore, largest estimate first (ties keep the order
 * in which the names came in: recorded veins, then the index's ores).
 */
export function legendRows(
  touched: readonly VeinRow[] | null,
  index: VeinIndex | null,
  view: Pick<VeinView, 'centerX' | 'centerZ' | 'radius' | 'filter'>,
  miningYield: number,
): LegendRow[] {
  const rows = new Map<string, LegendRow>();
  const rowOf = (name: string): LegendRow => {
    let row = rows.get(name);
    if (row === undefined) {
      row = { name, veins: 0, estimatedOre: 0 };
      rows.set(name, row);
    }
    return row;
  };
  for (const vein of touched ?? []) {
    // Hidden ores count too: the legend is where they are shown again.
    if (!shownAt(view, false, vein.is_surface, vein.world_x, vein.world_z)) continue;
    const row = rowOf(vein.ore_name);
    row.veins += 1;
    row.estimatedOre += dropEstimate(vein.min_drop, vein.max_drop, miningYield).mean * vein.remaining_blocks;
  }
  if (index !== null) {
    const ores = index.oreNames.length;
    const means = new Float32Array(ores);
    for (let k = 0; k < ores; k += 1) means[k] = dropEstimate(index.oreMin[k], index.oreMax[k], miningYield).mean;
    const tally = tallyInRadius(index, view.centerX, view.centerZ, view.radius, view.filter);
    for (let k = 0; k < ores; k += 1) {
      if (tally.veins[k] === 0) continue;
      const row = rowOf(index.oreNames[k]);
      row.veins += tally.veins[k];
      row.estimatedOre += means[k] * tally.blocks[k];
    }
  }
  // Array.prototype.sort is stable.
  return [...rows.values()].sort((a, b) => b.estimatedOre - a.estimatedOre);
}

/** Every legend row's ore is hidden (false for an empty legend). */
export function allHidden(rows: readonly LegendRow[], hiddenOres: ReadonlySet<string>): boolean {
  return rows.length > 0 && rows.every((row) => hiddenOres.has(row.name));
}

/** "{n} vein" or "{n} veins". */
export function veinCountText(n: number): string {
  return `${formatCount(n)} vein${n === 1 ? '' : 's'}`;
}

/** The ring radii in metres: every max(50, round(radius / 5)) m up to 1.05 × radius; none for a radius that is not a finite number. */
export function rangeRingRadii(radius: number): number[] {
  if (!Number.isFinite(radius)) return [];
  const step = Math.max(50, Math.round(radius / 5));
  const rings: number[] = [];
  for (let ring = step; ring <= 1.05 * radius; ring += step) rings.push(ring);
  return rings;
}

/** The range rings and crosshair around the centre, then the radius circle. */
export function drawRangeRings(ctx: CanvasRenderingContext2D, t: Transform, view: Pick<VeinView, 'centerX' | 'centerZ' | 'radius'>): void {
  const cx = t.screenX(view.centerX);
  const cy = t.screenY(view.centerZ);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,0.08)';
  for (const ring of rangeRingRadii(view.radius)) {
    ctx.beginPath();
    ctx.arc(cx, cy, ring / t.m, 0, Math.PI * 2);
    ctx.stroke();
  }
  strokeCrosshair(ctx, t, cx, cy);
  ctx.strokeStyle = 'rgba(255,255,255,0.20)';
  ctx.beginPath();
  ctx.arc(cx, cy, view.radius / t.m, 0, Math.PI * 2);
  ctx.stroke();
}

/** Below 10,000 grouped; then thousands with one decimal and "k"; then millions with two and "M". */
export function compactNumber(v: number): string {
  if (v < 10_000) return formatCount(v);
  if (v < 1_000_000) return `${(v / 1000).toFixed(1)}k`;
  return `${(v / 1_000_000).toFixed(2)}M`;
}

/** An integer as it is; anything else with one decimal, a trailing ".0" dropped. */
export function formatAmount(v: number): string {
  if (Number.isInteger(v)) return String(v);
  const text = v.toFixed(1);
  return text.endsWith('.0') ? text.slice(0, -2) : text;
}

export function formatAmountRange(a: number, b: number): string {
  return `${formatAmount(a)}–${formatAmount(b)}`;
}

/** The toolbar status: "◆ {n} touched", then " · {m} simulated" when the simulated veins are held. */
export function statusText(overlay: WorldOverlay | null, simulated: SimulatedVeins | null): string | null {
  if (overlay === null) return null;
  // Without terrain.dat no vein is recorded, and every vein the rules place is simulated.
  const touched = overlay.save_has_terrain === false ? 'This save records no veins (it has no terrain.dat).' : `◆ ${overlay.veins.length} touched`;
  return simulated === null ? touched : `${touched} · ${compactNumber(simulated.veins.length)} simulated`;
}

/** The foot line of the legend while the dots are thinned. */
export function dotStrideText(stride: number, count: number): string | null {
  if (!(stride > 1)) return null;
  return `showing 1-of-${stride} simulated dots (${compactNumber(count)} in view) — zoom in for more`;
}

/** The room the vein card keeps from the right and bottom edges. */
export const veinCardRoom = { x: 234, y: 220 };
/** The room the region card keeps from the right and bottom edges. */
export const regionCardRoom = { x: 200, y: 80 };

export interface VeinTooltip {
  ore: string;
  color: string;
  badge: 'surface' | 'deep';
  height: string;
  depth: string;
  distance: string;
  blocks: string;
  blocksLabel: string;
  /** remaining_blocks is 0: the blocks are dimmed and the ore lines read "depleted — 0 ore". */
  depleted: boolean;
  /** "≈ {n} ore total"; null when depleted. */
  total: string | null;
  /** The range and per-block line; "depleted — 0 ore" when depleted. */
  perBlock: string;
  position: string;
  region: DeepMinerRegion | null;
}

/** The lines of the hover card of `vein` for the centre (x, y, z), with the region its position lies in. */
export function veinTooltip(
  vein: VeinRow,
  center: { x: number; y: number; z: number },
  miningYield: number,
  region: DeepMinerRegion | null,
): VeinTooltip {
  const { low, high, mean } = dropEstimate(vein.min_drop, vein.max_drop, miningYield);
  const d = center.y - vein.world_y;
  const distance = Math.hypot(vein.world_x - center.x, vein.world_y - center.y, vein.world_z - center.z);
  const blocks = vein.remaining_blocks;
  const depleted = blocks === 0;
  const grouped = (v: number) => formatCount(Math.round(v));
  let perBlock: string;
  if (depleted) perBlock = 'depleted — 0 ore';
  else if (low * blocks !== high * blocks) {
    perBlock = `range ${grouped(low * blocks)}–${grouped(high * blocks)} · ${formatAmountRange(low, high)} per block`;
  } else perBlock = `${formatAmount(low)} per block`;
  return {
    ore: vein.ore_name,
    color: colorForOre(vein.ore_name),
    badge: vein.is_surface ? 'surface' : 'deep',
    height: `Y = ${vein.world_y} m`,
    // Measured from the centre's height, which is a player's only when the map is centred on one.
    depth: `${Math.round(Math.abs(d))} m ${d >= 0 ? 'below' : 'above'} the centre`,
    distance: `${Math.round(distance)} m away`,
    blocks: formatCount(blocks),
    blocksLabel: vein.is_touched ? 'blocks remaining' : 'blocks (estimated max)',
    depleted,
    total: depleted ? null : `≈ ${grouped(mean * blocks)} ore total`,
    perBlock,
    position: `X ${vein.world_x}, Z ${vein.world_z}`,
    region,
  };
}

/** The region card's position line: the cursor's world x and z in whole metres. */
export function worldPointText(x: number, z: number): string {
  return `X ${Math.round(x)}, Z ${Math.round(z)}`;
}

/** A value of a set that changes when its members do: for cache keys over a set mutated in place. */
export function setKey(set: ReadonlySet<string>): string {
  return [...set].sort().join('\u0000');
}

export interface OresMarkerInput {
  structures: readonly StructureRow[] | null;
  index: VeinIndex | null;
  touched: readonly VeinRow[] | null;
  view: VeinView;
}

/**
 * Layers 6 to 8 of the Ores map in one cached raster: the structures, the
 * simulated dots and the recorded veins. A pan paints only what comes into
 * view while the dots' choice stays; a thinned choice of dots follows the
 * view, and then the raster is painted afresh for the canvas alone.
 */
export class OresMarkerLayer {
  readonly #layer: RasterLayer;
  readonly #jobs: Pick<Scheduler, 'run'>;
  /** The stride and count of the dots last chosen; kept while the dots are not drawn. */
  dots: DotCount = { stride: 1, count: 0 };
  #selection: DotSelection | null = null;
  /** Stops the background job that makes the store ahead while the markers are still on their way. */
  #preparing: AbortController | null = null;

  constructor(layer = new RasterLayer(), jobs: Pick<Scheduler, 'run'> = scheduler) {
    this.#layer = layer;
    this.#jobs = jobs;
  }

  /** Stops the work it does between frames (the map is going away). */
  dispose(): void {
    this.#preparing?.abort();
  }

  /** Draws the layer; gives the dot count when it differs from the last one drawn, else null. */
  draw(ctx: CanvasRenderingContext2D, t: Transform, input: OresMarkerInput, frame?: FrameState): DotCount | null {
    const { structures, index, touched, view } = input;
    if (structures === null && index === null && touched === null) {
      // Nothing to draw until the overlay arrives: its store is made
      // meanwhile, once, so the frame that first paints the markers does
      // not also make megabytes of fresh memory.
      if (this.#preparing === null) {
        this.#preparing = new AbortController();
        prepareAhead(this.#layer, t, this.#jobs, this.#preparing.signal);
      }
      return null;
    }
    let fresh: DotCount | null = null;
    let selection: DotSelection | null = null;
    if (index !== null) {
      selection = selectDots(index, view, t);
      // The first of equal choices stands for them in the raster's key, so the key stays.
      if (this.#selection === null || !sameDots(this.#selection, selection)) this.#selection = selection;
      if (selection.stride !== this.dots.stride || selection.count !== this.dots.count) {
        fresh = { stride: selection.stride, count: selection.count };
        this.dots = fresh;
      }
    }
    const chosen = selection === null ? null : selection.kept === null ? 'every candidate' : this.#selection;
    const key = [structures, index, touched, view.centerX, view.centerZ, view.radius, view.filter, setKey(view.hiddenOres), chosen];
    this.#layer.draw(
      ctx,
      t,
      key,
      (raster, surface) => {
        if (structures !== null) paintStructures(raster, surface, structures, oresStructureColors);
        if (index !== null && selection !== null) paintSimulatedDots(raster, surface, index, view, selection);
        if (touched !== null) paintTouchedVeins(raster, surface, touched, view);
      },
      { volatile: selection !== null && selection.kept !== null, frame },
    );
    return fresh;
  }
}
