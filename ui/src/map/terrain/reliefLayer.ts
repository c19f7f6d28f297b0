// The shaded relief as the maps draw it: an off-screen image per heightmap,
// shaded by the page's terrain worker, and drawn stretched over the world.

import type { SnapshotHeightmap } from '../../types/answers';
import { scheduler, unitsPerSlice, type Scheduler } from '../../shared/scheduler';
import { offscreenCanvas } from '../layers/canvas';
import { heightCost, heightsInSlice } from './heights';
import type { TerrainWorker } from './protocol';
import { isPixels, shadeHeightmap } from './reliefShade';
import { terrainWorker } from './workerClient';
import type { Transform } from '../transform';

/** What the maps draw the relief from. */
export type HillshadeImage = CanvasImageSource & { readonly width: number; readonly height: number };

/** Milliseconds one cell takes to shade, about, in the web view on a loaded machine. */
const cellCost = 0.0006;
/** Cells shaded in one slice of work: a grid of no more is shaded at once. */
const sliceCells = unitsPerSlice(cellCost);

/** Makes the off-screen canvas the relief is held in (a fake in tests). */
export type CanvasFactory = (
  width: number,
  height: number,
) => { canvas: HillshadeImage; context: { putImageData(data: ImageData, x: number, y: number): void } } | null;

function reliefImage(heightmap: SnapshotHeightmap, pixels: Uint8ClampedArray<ArrayBuffer>, makeCanvas: CanvasFactory): HillshadeImage | null {
  const made = makeCanvas(heightmap.width, heightmap.height);
  if (made === null) return null;
  made.context.putImageData(new ImageData(pixels, heightmap.width, heightmap.height), 0, 0);
  return made.canvas;
}

/** The relief of each heightmap object, once made: every later call gives the same image. */
const reliefs = new WeakMap<SnapshotHeightmap, HillshadeImage | null>();

/** How the relief is shaded; the page uses the defaults, tests hand in their own. */
export interface TurnSettings {
  /** The queue the heights are read in on. */
  jobs?: Pick<Scheduler, 'run'>;
  makeCanvas?: CanvasFactory;
  /** A grid of no more cells is shaded at once. */
  cellsPerSlice?: number;
  /** Shades a bigger grid off the main thread: the page's own worker unless one is given. */
  worker?: TerrainWorker;
}

interface ReliefJob {
  readonly waiting: (() => void)[];
}
const jobs = new WeakMap<SnapshotHeightmap, ReliefJob>();

/**
 * The relief of `heightmap` as an off-screen image, once per heightmap
 * object, without holding the main thread for long: a grid that fits in one
 * slice is shaded and returned at once; a bigger one is shaded by the
 * worker, the heights read in on the page's background queue first,
 * `undefined` is returned meanwhile, and `ready` is called once the image
 * is there (later calls then return it). A worker that fails leaves the
 * shading to one pass on the page. Null for an empty grid or when no image
 * can be made. One computation runs per heightmap.
 */
export function hillshadeInTurns(
  heightmap: SnapshotHeightmap,
  ready: () => void,
  settings: TurnSettings = {},
): HillshadeImage | null | undefined {
  const { jobs: queue = scheduler, makeCanvas = (w, h) => offscreenCanvas(w, h), cellsPerSlice = sliceCells } = settings;
  if (reliefs.has(heightmap)) return reliefs.get(heightmap)!;
  const pending = jobs.get(heightmap);
  if (pending !== undefined) {
    pending.waiting.push(ready);
    return undefined;
  }
  if (heightmap.width <= 0 || heightmap.height <= 0) {
    reliefs.set(heightmap, null);
    return null;
  }
  // Asked for inside a draw: a grid that fits in one slice is shaded there, a bigger one only in later tasks.
  if (heightmap.width * heightmap.height <= cellsPerSlice) {
    reliefs.set(heightmap, reliefImage(heightmap, shadeHeightmap(heightmap), makeCanvas));
    return reliefs.get(heightmap)!;
  }
  const worker = settings.worker ?? terrainWorker();
  const job: ReliefJob = { waiting: [ready] };
  jobs.set(heightmap, job);
  const shaded = queue
    .run(heightsInSlice(heightmap), { cost: heightCost })
    .then(() => worker.relief(heightmap))
    .catch(() => shadeHeightmap(heightmap));
  void shaded.then((relief) => {
    reliefs.set(heightmap, isPixels(relief) ? reliefImage(heightmap, relief, makeCanvas) : relief);
    jobs.delete(heightmap);
    for (const call of job.waiting) call();
  });
  return undefined;
}

/**
 * Draws `image` stretched over the world square (-worldSize/2 … +worldSize/2
 * on both axes, top row at the highest Z) at `alpha`, smoothed with quality
 * "low" unless `smoothing` is off.
 */
export function drawOverWorld(
  ctx: CanvasRenderingContext2D,
  image: CanvasImageSource,
  t: Transform,
  worldSize: number,
  alpha = 0.8,
  smoothing = true,
): void {
  const half = worldSize / 2;
  const x0 = t.screenX(-half);
  const y0 = t.screenY(half);
  const x1 = t.screenX(half);
  const y1 = t.screenY(-half);
  ctx.save();
  ctx.imageSmoothingEnabled = smoothing;
  if (smoothing) ctx.imageSmoothingQuality = 'low';
  ctx.globalAlpha = alpha;
  ctx.drawImage(image, x0, y0, x1 - x0, y1 - y0);
  ctx.restore();
}
