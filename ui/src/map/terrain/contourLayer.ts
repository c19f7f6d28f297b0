// Height contour lines by marching squares.
//
// Each cell's segments are traced once per level spacing, in world metres,
// into one pair of paths (minor and major lines) per tile of cells; a redraw
// strokes the paths of the tiles under the canvas through the view's
// transform. Panning and redrawing at the same zoom trace nothing again.

import type { SnapshotHeightmap } from '../../types/answers';
import { scheduler, unitsPerSlice, type Scheduler, type Slices } from '../../shared/scheduler';
import { heightCost, heightsInSlice, heightsOf, noData } from './heights';
import { replaySegments, type TerrainWorker, type TileSegments } from './terrainWork';
import type { Transform } from '../transform';

const spacings = [2, 4, 5, 10, 20, 25, 50, 100, 200];

/** The level spacing in metres at scale `m`: neighbouring levels stay about 8 px or more apart. 0 when disabled. */
export function contourSpacing(m: number, enabled: boolean): number {
  if (!enabled) return 0;
  return spacings.find((s) => s >= 8 * m) ?? 200;
}

/** The levels strictly above `minY`, every `spacing` metres up to `maxY`. */
export function contourLevels(minY: number, maxY: number, spacing: number): number[] {
  const levels: number[] = [];
  if (!(spacing > 0) || minY >= maxY) return levels;
  for (let level = (Math.floor(minY / spacing) + 1) * spacing; level <= maxY; level += spacing) levels.push(level);
  return levels;
}

/** Is `level` drawn as a major line: a multiple of 5 × spacing or of 100? */
export function isMajorLevel(level: number, spacing: number): boolean {
  const majorStep = Math.max(1, 5 * spacing);
  // `% ` keeps the sign of the level; -0 equals 0.
  return level % majorStep === 0 || level % 100 === 0;
}

/** Where segments go: a Path2D, or a recorder in tests. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
}

/** Cells [i0, i1] × [j0, j1] (inclusive; cell (i, j) has corners at columns i, i+1 and rows j, j+1). */
export interface CellRange {
  i0: number;
  i1: number;
  j0: number;
  j1: number;
}

/**
 * Traces the levels through the cells of `range` into `minor` and `major`,
 * in world x and z. A cell with a corner without data draws nothing; a
 * corner equal to a level counts as below it; the saddles 6 and 9 are
 * always split the same way.
 */
export function traceContours(
  heightmap: SnapshotHeightmap,
  levels: readonly number[],
  spacing: number,
  range: CellRange,
  minor: PathSink,
  major: PathSink,
): void {
  if (levels.length === 0) return;
  const heights = heightsOf(heightmap);
  const { width, cell_meters: cell, world_origin_x: ox, world_origin_z: oz } = heightmap;
  const first = levels[0];
  const last = levels[levels.length - 1];
  const majors = levels.map((level) => isMajorLevel(level, spacing));
  for (let j = range.j0; j <= range.j1; j += 1) {
    const z0 = oz + j * cell;
    const z1 = z0 + cell;
    for (let i = range.i0; i <= range.i1; i += 1) {
      const k = j * width + i;
      const a = heights[k];
      const b = heights[k + 1];
      const c = heights[k + width];
      const d = heights[k + width + 1];
      if (a === noData || b === noData || c === noData || d === noData) continue;
      const lo = Math.min(a, b, c, d);
      const hi = Math.max(a, b, c, d);
      if (hi <= first || lo >= last) continue;
      const x0 = ox + i * cell;
      const x1 = x0 + cell;
      // Only the levels inside (lo, hi]: the first one above lo, by index.
      let n = Math.max(0, Math.floor((lo - first) / spacing) + 1);
      while (n > 0 && levels[n - 1] > lo) n -= 1;
      for (; n < levels.length && levels[n] <= hi; n += 1) {
        const level = levels[n];
        if (level <= lo) continue;
        const index = (a > level ? 1 : 0) | (b > level ? 2 : 0) | (c > level ? 4 : 0) | (d > level ? 8 : 0);
        if (index === 0 || index === 15) continue;
        const path = majors[n] ? major : minor;
        const bx = x0 + (x1 - x0) * ((level - a) / (b - a || 1));
        const rz = z0 + (z1 - z0) * ((level - b) / (d - b || 1));
        const tx = x0 + (x1 - x0) * ((level - c) / (d - c || 1));
        const lz = z0 + (z1 - z0) * ((level - a) / (c - a || 1));
        switch (index) {
          case 1:
          case 14:
            segment(path, x0, lz, bx, z0);
            break;
          case 2:
          case 13:
            segment(path, bx, z0, x1, rz);
            break;
          case 4:
          case 11:
            segment(path, x0, lz, tx, z1);
            break;
          case 8:
          case 7:
            segment(path, tx, z1, x1, rz);
            break;
          case 3:
          case 12:
            segment(path, x0, lz, x1, rz);
            break;
          case 5:
          case 10:
            segment(path, bx, z0, tx, z1);
            break;
          case 6:
            segment(path, bx, z0, x1, rz);
            segment(path, x0, lz, tx, z1);
            break;
          case 9:
            segment(path, x0, lz, bx, z0);
            segment(path, tx, z1, x1, rz);
            break;
        }
      }
    }
  }
}

function segment(path: PathSink, xa: number, za: number, xb: number, zb: number): void {
  path.moveTo(xa, za);
  path.lineTo(xb, zb);
}

/**
 * The cells under the canvas plus one on each side, clamped to the grid;
 * null when none is.
 */
export function visibleCells(heightmap: SnapshotHeightmap, t: Transform): CellRange | null {
  const { cell_meters: cell, world_origin_x: ox, world_origin_z: oz } = heightmap;
  const xLeft = t.worldX(0);
  const xRight = t.worldX(t.width);
  const zTop = t.worldZ(0);
  const zBottom = t.worldZ(t.height);
  const i0 = Math.max(0, Math.floor((xLeft - ox) / cell) - 1);
  const i1 = Math.min(heightmap.width - 2, Math.ceil((xRight - ox) / cell) + 1);
  const j0 = Math.max(0, Math.floor((zBottom - oz) / cell) - 1);
  const j1 = Math.min(heightmap.height - 2, Math.ceil((zTop - oz) / cell) + 1);
  if (!(i0 <= i1 && j0 <= j1)) return null;
  return { i0, i1, j0, j1 };
}

/** The stroked path object: Path2D in the page, a recorder in tests. */
export interface StrokePath extends PathSink {}
export type PathFactory = () => StrokePath;

interface Tile {
  minor: StrokePath;
  major: StrokePath;
}

/** One spacing's levels and the tiles traced so far; settled once its first view is traced. */
interface Traced {
  levels: number[];
  tiles: Map<number, Tile>;
  settled: boolean;
}

/** A tile's id and its cells. */
interface Untraced {
  id: number;
  cells: CellRange;
}

/** Cells per tile edge: 32 cells of 8 m are 256 m. */
const tileCells = 32;
/** Milliseconds one tile takes to trace, about, in the web view on a loaded machine. */
const tileCost = 1;
/** Tiles traced in one slice of background work. */
const sliceTiles = unitsPerSlice(tileCost);
/** Milliseconds one tile traced by the worker takes to be made into paths, about. */
const replayCost = 0.1;
/** Tiles made into paths in one slice of background work. */
const sliceReplays = unitsPerSlice(replayCost);
/** Spacings whose tiles are kept: zooming back and forth does not trace again. */
const keptSpacings = 3;

export const minorStyle = { width: 0.5, color: 'rgba(255, 255, 255, 0.10)' };
export const majorStyle = { width: 0.7, color: 'rgba(255, 255, 255, 0.22)' };

/** The contour lines of one heightmap, traced lazily per tile and spacing. */
export class ContourLayer {
  readonly #heightmap: SnapshotHeightmap;
  readonly #makePath: PathFactory;
  /** Per spacing, most recent last. */
  readonly #bySpacing = new Map<number, Traced>();
  /** The view still to be traced in later tasks, the latest asked for, and who waits for it. */
  #pending: { t: Transform; spacing: number; ready: () => void } | null = null;
  /** Stops the background tracing under way. */
  #tracing: AbortController | null = null;
  readonly #worker: TerrainWorker | null;

  /** Given a worker, first views are traced there; without one, or when it fails, in slices on the page's queue. */
  constructor(heightmap: SnapshotHeightmap, makePath: PathFactory = () => new Path2D(), worker: TerrainWorker | null = null) {
    this.#heightmap = heightmap;
    this.#makePath = makePath;
    this.#worker = worker;
  }

  get heightmap(): SnapshotHeightmap {
    return this.#heightmap;
  }

  /** Strokes the lines under the canvas at `spacing` (nothing at 0), tracing the tiles not traced yet. */
  draw(ctx: CanvasRenderingContext2D, t: Transform, spacing: number): void {
    if (!(spacing > 0)) return;
    const tiles = this.#traced(spacing).tiles;
    const before = tiles.size;
    const visible = this.#tilesUnder(t, spacing) ?? [];
    // What a pan uncovers is traced in the frame.
    scheduler.spend(Math.max(0, tiles.size - before), tileCost);
    if (visible.length === 0) return;
    // World metres to canvas pixels: the paths stay in metres, so line
    // widths are given in metres too (the scale is the same on both axes).
    const m = t.m;
    ctx.save();
    ctx.transform(1 / m, 0, 0, -1 / m, t.anchorX - t.centerX / m, t.anchorY + t.centerZ / m);
    ctx.lineWidth = minorStyle.width * m;
    ctx.strokeStyle = minorStyle.color;
    for (const tile of visible) ctx.stroke(tile.minor as Path2D);
    ctx.lineWidth = majorStyle.width * m;
    ctx.strokeStyle = majorStyle.color;
    for (const tile of visible) ctx.stroke(tile.major as Path2D);
    ctx.restore();
  }

  /**
   * Traces up to `tiles` of the tiles under the canvas at `spacing` (at
   * least one), so a first view of a big grid is traced over several
   * slices; true when none is left. Once a spacing's first view is traced,
   * the few tiles a pan uncovers are left to `draw`, so lines already shown
   * never go away.
   */
  traceUnder(t: Transform, spacing: number, tiles: number): boolean {
    if (!(spacing > 0)) return true;
    const traced = this.#traced(spacing);
    if (traced.settled) return true;
    let left = Math.max(1, tiles);
    const stop = (): boolean => {
      left -= 1;
      return left < 0;
    };
    traced.settled = this.#tilesUnder(t, spacing, stop) !== null;
    return traced.settled;
  }

  /**
   * Is the first view of `spacing` traced? When it is not, it is traced
   * under `t` on the page's background queue, `tiles` tiles a slice, and
   * `ready` is called once that is done. A frame never traces then: the
   * first tile, which also reads the heights in, takes 10-15 ms, and a
   * frame already holds the canvas and the web view's paint of it. Asked
   * again meanwhile, the latest view and `ready` are the ones kept.
   */
  tracedUnder(t: Transform, spacing: number, ready: () => void, jobs: Pick<Scheduler, 'run'> = scheduler, tiles = sliceTiles): boolean {
    if (!(spacing > 0) || this.#traced(spacing).settled) return true;
    const running = this.#pending !== null;
    this.#pending = { t, spacing, ready };
    if (running) return false;
    this.#tracing = new AbortController();
    const { signal } = this.#tracing;
    const inSlices = () => jobs.run(this.#traceInSlices(tiles), { cost: tileCost, signal });
    const traced = this.#worker === null ? inSlices() : this.#traceInWorker(this.#worker, jobs, signal, inSlices);
    traced.catch(() => {
      // Stopped: what is traced is kept, and no one is told.
    });
    return false;
  }

  /**
   * The pending view traced by `worker`: the heights read in on the queue,
   * the tiles under it not traced yet sent off, their segments made into
   * paths a few tiles a slice, again while the latest view has tiles left;
   * its `ready` is called once none is. When the worker fails, `inSlices`
   * traces the rest.
   */
  async #traceInWorker(worker: TerrainWorker, jobs: Pick<Scheduler, 'run'>, signal: AbortSignal, inSlices: () => Promise<void>): Promise<void> {
    await jobs.run(heightsInSlice(this.#heightmap), { cost: heightCost, signal });
    for (;;) {
      const job = this.#pending;
      if (job === null || signal.aborted) return;
      const traced = this.#traced(job.spacing);
      const missing = this.#untracedUnder(job.t, traced);
      if (missing.length === 0) {
        traced.settled = true;
        this.#pending = null;
        job.ready();
        return;
      }
      let answer: TileSegments;
      try {
        answer = await worker.contours(this.#heightmap, traced.levels, job.spacing, missing.map((tile) => tile.cells));
      } catch {
        return inSlices();
      }
      await jobs.run(this.#pathsOf(traced, missing, answer), { cost: replayCost, signal });
    }
  }

  /** The worker's segments of `missing` made into paths of `traced`, `sliceReplays` tiles a slice. */
  *#pathsOf(traced: Traced, missing: readonly Untraced[], { segments, ends }: TileSegments): Slices<void> {
    for (let first = 0; first < missing.length; first += sliceReplays) {
      const end = Math.min(missing.length, first + sliceReplays);
      for (let k = first; k < end; k += 1) {
        const { id } = missing[k];
        // A pan may have had the draw trace it meanwhile.
        if (traced.tiles.has(id)) continue;
        const tile = { minor: this.#makePath(), major: this.#makePath() };
        replaySegments(segments, k === 0 ? 0 : ends[2 * k - 1], ends[2 * k], tile.minor);
        replaySegments(segments, ends[2 * k], ends[2 * k + 1], tile.major);
        traced.tiles.set(id, tile);
      }
      yield end - first;
    }
  }

  /** The pending view traced a slice at a time; its `ready` is called in the slice after the last. */
  *#traceInSlices(tiles: number): Slices<void> {
    const hm = this.#heightmap;
    heightsOf(hm);
    yield (hm.width * hm.height * heightCost) / tileCost;
    for (;;) {
      const job = this.#pending;
      if (job === null) return;
      const done = this.traceUnder(job.t, job.spacing, tiles);
      yield tiles;
      if (done && this.#pending === job) {
        this.#pending = null;
        job.ready();
        return;
      }
    }
  }

  /** Stops tracing in the background (the map is going away); what is traced is kept, and no `ready` is called. */
  stopTracing(): void {
    this.#pending = null;
    this.#tracing?.abort();
    this.#tracing = null;
  }

  /**
   * The tiles under the canvas in order, tracing those not traced yet; null
   * when `stop`, asked before each of those, said to stop.
   */
  #tilesUnder(t: Transform, spacing: number, stop?: () => boolean): Tile[] | null {
    const traced = this.#traced(spacing);
    const tiles: Tile[] = [];
    for (const { id, cells } of this.#placesUnder(t, traced)) {
      let tile = traced.tiles.get(id);
      if (tile === undefined) {
        if (stop?.() === true) return null;
        tile = { minor: this.#makePath(), major: this.#makePath() };
        traceContours(this.#heightmap, traced.levels, spacing, cells, tile.minor, tile.major);
        traced.tiles.set(id, tile);
      }
      tiles.push(tile);
    }
    return tiles;
  }

  /** The tiles under the canvas not traced yet, in the order `#tilesUnder` traces them. */
  #untracedUnder(t: Transform, traced: Traced): Untraced[] {
    return this.#placesUnder(t, traced).filter(({ id }) => !traced.tiles.has(id));
  }

  /** Every tile under the canvas, row by row from the lowest; none when there are no levels. */
  #placesUnder(t: Transform, traced: Traced): Untraced[] {
    const hm = this.#heightmap;
    const range = visibleCells(hm, t);
    const places: Untraced[] = [];
    if (range === null || traced.levels.length === 0) return places;
    const tilesAcross = Math.ceil((hm.width - 1) / tileCells);
    for (let tj = Math.floor(range.j0 / tileCells); tj <= Math.floor(range.j1 / tileCells); tj += 1) {
      for (let ti = Math.floor(range.i0 / tileCells); ti <= Math.floor(range.i1 / tileCells); ti += 1) {
        places.push({
          id: tj * tilesAcross + ti,
          cells: {
            i0: ti * tileCells,
            i1: Math.min(hm.width - 2, ti * tileCells + tileCells - 1),
            j0: tj * tileCells,
            j1: Math.min(hm.height - 2, tj * tileCells + tileCells - 1),
          },
        });
      }
    }
    return places;
  }

  #traced(spacing: number): Traced {
    let traced = this.#bySpacing.get(spacing);
    if (traced === undefined) {
      const hm = this.#heightmap;
      traced = { levels: contourLevels(hm.min_y, hm.max_y, spacing), tiles: new Map(), settled: false };
      if (this.#bySpacing.size >= keptSpacings) this.#bySpacing.delete(this.#bySpacing.keys().next().value!);
    } else {
      this.#bySpacing.delete(spacing);
    }
    this.#bySpacing.set(spacing, traced);
    return traced;
  }
}
