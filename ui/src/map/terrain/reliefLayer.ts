// The shaded relief of a height grid: one opaque pixel per cell, coloured by
// height and lit from the side of -X and -Z.

import type { SnapshotHeightmap } from '../../types/answers';
import { scheduler, unitsPerSlice, type Scheduler, type Slices } from '../../shared/scheduler';
import { offscreenCanvas } from '../layers/canvas';
import { heightCost, heightsInSlice, heightsOf, noData } from './heights';
import type { TerrainWorker } from './terrainWork';
import type { Transform } from '../transform';

/** What the maps draw the relief from. */
export type HillshadeImage = CanvasImageSource & { readonly width: number; readonly height: number };

const exaggeration = 4;
// Light from azimuth 315°, elevation 45°.
const lightX = Math.cos(Math.PI / 4) * Math.sin((7 * Math.PI) / 4);
const lightY = Math.sin(Math.PI / 4);
const lightZ = Math.cos(Math.PI / 4) * Math.cos((7 * Math.PI) / 4);
const shadeFloor = 0.15;

const rampStops: readonly [number, number, number, number][] = [
  [0, 42, 50, 62],
  [0.55, 128, 110, 90],
  [1, 205, 195, 180],
];

/** The last colour `rampInto` worked out: red, green, blue. */
const rampColor = new Float64Array(3);

/**
 * The colour of relative height `t` into `rampColor`: the relief shades a
 * quarter of a million cells, and a list a cell (and its iterator) kept the
 * collector busy beside it.
 */
function rampInto(t: number): void {
  const first = rampStops[0];
  const last = rampStops[rampStops.length - 1];
  if (!(t > 0)) {
    rampColor[0] = first[1];
    rampColor[1] = first[2];
    rampColor[2] = first[3];
    return;
  }
  if (t >= 1) {
    rampColor[0] = last[1];
    rampColor[1] = last[2];
    rampColor[2] = last[3];
    return;
  }
  let k = 1;
  while (rampStops[k][0] < t) k += 1;
  // Read by index: destructuring makes an iterator a call.
  const below = rampStops[k - 1];
  const above = rampStops[k];
  const f = (t - below[0]) / (above[0] - below[0]);
  rampColor[0] = below[1] + (above[1] - below[1]) * f;
  rampColor[1] = below[2] + (above[2] - below[2]) * f;
  rampColor[2] = below[3] + (above[3] - below[3]) * f;
}

/** The colour of relative height `t` (0 lowest, 1 highest), channels unrounded. */
export function hillshadeRamp(t: number): [number, number, number] {
  rampInto(t);
  return [rampColor[0], rampColor[1], rampColor[2]];
}

/** A channel value as the image stores it: clamped to 0-255 and truncated, not rounded. */
function channel(v: number): number {
  return v < 0 ? 0 : v > 255 ? 255 : Math.trunc(v);
}

/**
 * The relief's RGBA pixels, straight alpha, image row 0 holding grid row
 * height - 1 (the top of the image is the highest Z). A cell without data is
 * fully transparent; its neighbours read it as their own height.
 */
export function shadeHeightmap(heightmap: SnapshotHeightmap): Uint8ClampedArray<ArrayBuffer> {
  const pixels = new Uint8ClampedArray(heightmap.width * heightmap.height * 4);
  shadeRows(heightmap, pixels, 0, heightmap.height);
  return pixels;
}

/** Shades grid rows [r0, r1) of `heightmap` into `pixels`, laid out as `shadeHeightmap` gives them. */
function shadeRows(heightmap: SnapshotHeightmap, pixels: Uint8ClampedArray, r0: number, r1: number): void {
  const { width, height, cell_meters: cell } = heightmap;
  const heights = heightsOf(heightmap);
  const range = Math.max(1, heightmap.max_y - heightmap.min_y);
  const gradient = exaggeration / (8 * cell);
  const lastColumn = width - 1;
  const lastRow = height - 1;
  // Neighbour beyond the edge: the edge cell; without data: the centre's height.
  const at = (c: number, r: number, fallback: number): number => {
    const v = heights[(r < 0 ? 0 : r > lastRow ? lastRow : r) * width + (c < 0 ? 0 : c > lastColumn ? lastColumn : c)];
    return v === noData ? fallback : v;
  };
  for (let r = r0; r < r1; r += 1) {
    let o = (lastRow - r) * width * 4;
    for (let c = 0; c < width; c += 1, o += 4) {
      const v = heights[r * width + c];
      if (v === noData) continue;
      const uL = at(c - 1, r + 1, v);
      const uM = at(c, r + 1, v);
      const uR = at(c + 1, r + 1, v);
      const mL = at(c - 1, r, v);
      const mR = at(c + 1, r, v);
      const dL = at(c - 1, r - 1, v);
      const dM = at(c, r - 1, v);
      const dR = at(c + 1, r - 1, v);
      const gx = (uR + 2 * mR + dR - (uL + 2 * mL + dL)) * gradient;
      const gz = (dL + 2 * dM + dR - (uL + 2 * uM + uR)) * gradient;
      let shade = (-gx * lightX + lightY - gz * lightZ) / Math.sqrt(gx * gx + 1 + gz * gz);
      if (shade < shadeFloor) shade = shadeFloor;
      rampInto((v - heightmap.min_y) / range);
      pixels[o] = channel(rampColor[0] * shade);
      pixels[o + 1] = channel(rampColor[1] * shade);
      pixels[o + 2] = channel(rampColor[2] * shade);
      pixels[o + 3] = 255;
    }
  }
}

/** Milliseconds one cell takes to shade, about, in the web view on a loaded machine. */
const cellCost = 0.0006;
/** Cells shaded in one slice of background work. */
const sliceCells = unitsPerSlice(cellCost);

/**
 * The relief's pixels as `shadeHeightmap` gives them, computed a slice of
 * rows at a time: each step shades up to `cellsPerSlice` cells (at least one
 * row) and yields the cells it shaded, the last one returns the pixels.
 */
export function* shadeInSlices(heightmap: SnapshotHeightmap, cellsPerSlice = sliceCells): Slices<Uint8ClampedArray<ArrayBuffer>> {
  const { width, height } = heightmap;
  const pixels = new Uint8ClampedArray(width * height * 4);
  const rows = Math.max(1, Math.floor(cellsPerSlice / Math.max(1, width)));
  // The heights read in first, in a slice of their own.
  heightsOf(heightmap);
  yield Math.ceil((width * height * heightCost) / cellCost);
  for (let r = 0; r < height; r += rows) {
    const end = Math.min(height, r + rows);
    shadeRows(heightmap, pixels, r, end);
    yield (end - r) * width;
  }
  return pixels;
}

/**
 * The relief as the worker hands it back: an image where the worker can
 * make one (the page draws it as it is, without first putting a
 * megabyte of pixels into a canvas of its own), else its pixels.
 */
export type ShadedRelief = Uint8ClampedArray<ArrayBuffer> | ImageBitmap;

/** Is the relief its pixels? (Asked of the buffer, not its class: a test's worker answers from another realm.) */
export function isPixels(relief: ShadedRelief): relief is Uint8ClampedArray<ArrayBuffer> {
  return ArrayBuffer.isView(relief);
}

/** Makes the off-screen canvas the relief is held in (a fake in tests). */
export type CanvasFactory = (
  width: number,
  height: number,
) => { canvas: HillshadeImage; context: { putImageData(data: ImageData, x: number, y: number): void } } | null;

/** The relief of `heightmap` as an off-screen image; null for an empty grid or when none can be made. */
export function buildHillshade(heightmap: SnapshotHeightmap, makeCanvas: CanvasFactory = (w, h) => offscreenCanvas(w, h)): HillshadeImage | null {
  if (heightmap.width <= 0 || heightmap.height <= 0) return null;
  return reliefImage(heightmap, shadeHeightmap(heightmap), makeCanvas);
}

function reliefImage(heightmap: SnapshotHeightmap, pixels: Uint8ClampedArray<ArrayBuffer>, makeCanvas: CanvasFactory): HillshadeImage | null {
  const made = makeCanvas(heightmap.width, heightmap.height);
  if (made === null) return null;
  made.context.putImageData(new ImageData(pixels, heightmap.width, heightmap.height), 0, 0);
  return made.canvas;
}

const reliefs = new WeakMap<SnapshotHeightmap, HillshadeImage | null>();

/** `buildHillshade` once per heightmap object: every later call gives the same image. */
export function hillshadeFor(heightmap: SnapshotHeightmap): HillshadeImage | null {
  if (!reliefs.has(heightmap)) reliefs.set(heightmap, buildHillshade(heightmap));
  return reliefs.get(heightmap)!;
}

/** How the relief is shaded in the background; the page uses the defaults, tests hand in their own. */
export interface TurnSettings {
  /** The queue the slices run on. */
  jobs?: Pick<Scheduler, 'run'>;
  makeCanvas?: CanvasFactory;
  cellsPerSlice?: number;
  /** Shades the relief off the main thread; without one, or when it fails, the slices run on `jobs`. */
  worker?: TerrainWorker | null;
}

interface ReliefJob {
  readonly waiting: (() => void)[];
}
const jobs = new WeakMap<SnapshotHeightmap, ReliefJob>();

/**
 * The relief of `heightmap` as `hillshadeFor` gives it, without holding the
 * main thread for long: a grid that fits in one slice is shaded and returned
 * at once; a bigger one is shaded on the page's background queue, a slice a
 * task, `undefined` is returned meanwhile, and `ready` is called once the
 * image is there (later calls then return it). Given a worker, a big grid
 * is shaded there instead, the heights read in on the queue first. One
 * computation runs per heightmap.
 */
export function hillshadeInTurns(
  heightmap: SnapshotHeightmap,
  ready: () => void,
  settings: TurnSettings = {},
): HillshadeImage | null | undefined {
  const { jobs: queue = scheduler, makeCanvas = (w, h) => offscreenCanvas(w, h), cellsPerSlice = sliceCells, worker = null } = settings;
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
  const job: ReliefJob = { waiting: [ready] };
  jobs.set(heightmap, job);
  const inSlices = () => queue.run(shadeInSlices(heightmap, cellsPerSlice), { cost: cellCost });
  const shaded =
    worker === null
      ? inSlices()
      : queue
          .run(heightsInSlice(heightmap), { cost: heightCost })
          .then(() => worker.relief(heightmap))
          .catch(inSlices);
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
