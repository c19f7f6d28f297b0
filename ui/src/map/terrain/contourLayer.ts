// The contour lines a map draws over its terrain.
//
// Each cell's segments are traced once per level spacing, in world metres,
// into one pair of paths (minor and major lines) per tile of cells; a redraw
// strokes the paths of the tiles under the canvas through the view's
// transform. Panning and redrawing at the same zoom trace nothing again.

import type { SnapshotHeightmap } from '../../types/answers';
import { scheduler, unitsPerSlice, type Scheduler, type Slices } from '../../shared/scheduler';
import { contourLevels, replaySegments, traceContours, type CellRange, type PathSink } from './contourTrace';
import { heightCost, heightsInSlice } from './heights';
import type { TerrainWorker, TileSegments } from './protocol';
import { terrainWorker } from './workerClient';
import type { Transform } from '../transform';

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
  readonly #worker: TerrainWorker;

  /** First views are traced by `worker`, the page's own unless one is given. */
  constructor(heightmap: SnapshotHeightmap, makePath: PathFactory = () => new Path2D(), worker: TerrainWorker = terrainWorker()) {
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
    const visible = this.#tilesUnder(t, spacing);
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
   * Is the first view of `spacing` traced? When it is not, it is traced
   * under `t` by the worker, and `ready` is called once that is done. A
   * frame never traces then: the first tile, which also reads the heights
   * in, takes 10-15 ms, and a frame already holds the canvas and the web
   * view's paint of it. Asked again meanwhile, the latest view and `ready`
   * are the ones kept.
   */
  tracedUnder(t: Transform, spacing: number, ready: () => void, jobs: Pick<Scheduler, 'run'> = scheduler): boolean {
    if (!(spacing > 0) || this.#traced(spacing).settled) return true;
    const running = this.#pending !== null;
    this.#pending = { t, spacing, ready };
    if (running) return false;
    this.#tracing = new AbortController();
    const { signal } = this.#tracing;
    this.#traceInWorker(jobs, signal).catch(() => {
      // Stopped: what is traced is kept, and no one is told.
    });
    return false;
  }

  /**
   * The pending view traced by the worker: the heights read in on the queue,
   * the tiles under it not traced yet sent off, their segments made into
   * paths a few tiles a slice, again while the latest view has tiles left;
   * its `ready` is called once none is. When the worker fails, the view
   * counts as traced and its `ready` is called: the draw then traces the
   * tiles it shows, as it does those a pan uncovers.
   */
  async #traceInWorker(jobs: Pick<Scheduler, 'run'>, signal: AbortSignal): Promise<void> {
    await jobs.run(heightsInSlice(this.#heightmap), { cost: heightCost, signal });
    for (;;) {
      const job = this.#pending;
      if (job === null || signal.aborted) return;
      const traced = this.#traced(job.spacing);
      const missing = this.#untracedUnder(job.t, traced);
      if (missing.length === 0) return this.#settle(job, traced);
      let answer: TileSegments;
      try {
        answer = await this.#worker.contours(this.#heightmap, traced.levels, job.spacing, missing.map((tile) => tile.cells));
      } catch {
        // The latest view asked for, which may have come meanwhile.
        const latest = this.#pending;
        if (latest === null || signal.aborted) return;
        return this.#settle(latest, this.#traced(latest.spacing));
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

  /** `job`'s view is traced: it is no longer pending, and its `ready` is called. */
  #settle(job: { ready: () => void }, traced: Traced): void {
    traced.settled = true;
    this.#pending = null;
    job.ready();
  }

  /** Stops tracing in the background (the map is going away); what is traced is kept, and no `ready` is called. */
  stopTracing(): void {
    this.#pending = null;
    this.#tracing?.abort();
    this.#tracing = null;
  }

  /** The tiles under the canvas in order, tracing those not traced yet. */
  #tilesUnder(t: Transform, spacing: number): Tile[] {
    const traced = this.#traced(spacing);
    const tiles: Tile[] = [];
    for (const { id, cells } of this.#placesUnder(t, traced)) {
      let tile = traced.tiles.get(id);
      if (tile === undefined) {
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
