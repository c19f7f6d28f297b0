// The terrain work the page hands to its worker: the relief's pixels and the
// contour segments of whole tiles, pure functions of a height grid. The page
// and the worker both use these; the answers move their buffers, never copy.

import type { SnapshotHeightmap } from '../../types/answers';
import { traceContours, type CellRange, type PathSink } from './contourLayer';
import { heightsOf } from './heights';
import { isPixels, shadeHeightmap, type ShadedRelief } from './reliefLayer';

/** A height grid as it is posted: the heights read in as 32-bit integers. */
export type PostedGrid = Omit<SnapshotHeightmap, 'heights'> & { heights: Int32Array };

export type TerrainRequest =
  | { id: number; kind: 'relief'; grid: PostedGrid }
  | { id: number; kind: 'contours'; grid: PostedGrid; levels: number[]; spacing: number; tiles: CellRange[] };

/**
 * The segments of the tiles asked for, in their order: tile k's minor lines
 * are `segments[ends[2k-1] … ends[2k])` (from 0 for the first), its major
 * ones `[ends[2k] … ends[2k+1])`; each segment is x0, z0, x1, z1.
 */
export interface TileSegments {
  segments: Float64Array<ArrayBuffer>;
  ends: Uint32Array<ArrayBuffer>;
}

export type TerrainAnswer =
  | { id: number; kind: 'relief'; relief: ShadedRelief }
  | ({ id: number; kind: 'contours' } & TileSegments)
  | { id: number; kind: 'failed'; message: string };

/** What the maps ask of the worker; a rejection means "do it here instead". */
export interface TerrainWorker {
  relief(heightmap: SnapshotHeightmap): Promise<ShadedRelief>;
  contours(heightmap: SnapshotHeightmap, levels: number[], spacing: number, tiles: CellRange[]): Promise<TileSegments>;
}

/** The grid of `heightmap` as posted to the worker (the heights are read in if they are not yet). */
export function postedGrid(heightmap: SnapshotHeightmap): PostedGrid {
  return { ...heightmap, heights: heightsOf(heightmap) };
}

/** Segment coordinates in a buffer that grows as the tracing adds to it. */
class SegmentSink implements PathSink {
  values = new Float64Array(4096);
  length = 0;

  moveTo(x: number, z: number): void {
    this.#room(2);
    this.values[this.length] = x;
    this.values[this.length + 1] = z;
    this.length += 2;
  }

  lineTo(x: number, z: number): void {
    this.moveTo(x, z);
  }

  append(other: SegmentSink): void {
    this.#room(other.length);
    this.values.set(other.values.subarray(0, other.length), this.length);
    this.length += other.length;
  }

  #room(more: number): void {
    if (this.length + more <= this.values.length) return;
    const grown = new Float64Array(Math.max(this.values.length * 2, this.length + more));
    grown.set(this.values.subarray(0, this.length));
    this.values = grown;
  }
}

/** Traces `tiles` as `traceContours` does, each tile's minor lines then its major ones. */
export function traceTiles(heightmap: SnapshotHeightmap, levels: readonly number[], spacing: number, tiles: readonly CellRange[]): TileSegments {
  const out = new SegmentSink();
  const minor = new SegmentSink();
  const major = new SegmentSink();
  const ends = new Uint32Array(tiles.length * 2);
  tiles.forEach((range, k) => {
    minor.length = 0;
    major.length = 0;
    traceContours(heightmap, levels, spacing, range, minor, major);
    out.append(minor);
    ends[2 * k] = out.length;
    out.append(major);
    ends[2 * k + 1] = out.length;
  });
  return { segments: out.values.slice(0, out.length), ends };
}

/** Moves the segments `[from, to)` of `segments` into `path` as the tracing made them. */
export function replaySegments(segments: Float64Array, from: number, to: number, path: PathSink): void {
  for (let i = from; i + 3 < to; i += 4) {
    path.moveTo(segments[i], segments[i + 1]);
    path.lineTo(segments[i + 2], segments[i + 3]);
  }
}

/** The worker's answer to `request` and the buffers it hands over with it. */
export function answerTerrainWork(request: TerrainRequest): { answer: TerrainAnswer; transfer: Transferable[] } {
  const { id } = request;
  try {
    const heightmap = request.grid as unknown as SnapshotHeightmap;
    if (request.kind === 'relief') {
      const pixels = shadeHeightmap(heightmap);
      return { answer: { id, kind: 'relief', relief: pixels }, transfer: [pixels.buffer] };
    }
    const { segments, ends } = traceTiles(heightmap, request.levels, request.spacing, request.tiles);
    return { answer: { id, kind: 'contours', segments, ends }, transfer: [segments.buffer, ends.buffer] };
  } catch (error) {
    return { answer: { id, kind: 'failed', message: String(error) }, transfer: [] };
  }
}

/** Makes an image of pixels, as the worker's `createImageBitmap` does. */
export type ImageMaker = (pixels: ImageData) => Promise<ImageBitmap>;

/**
 * The answer of `answerTerrainWork`, a relief's pixels made an image by
 * `makeImage` when there is one; they stay pixels when it fails.
 */
export async function answerWithImages(
  request: TerrainRequest,
  makeImage: ImageMaker | undefined,
  makeData: (pixels: Uint8ClampedArray<ArrayBuffer>, width: number, height: number) => ImageData = (pixels, width, height) => new ImageData(pixels, width, height),
): Promise<{ answer: TerrainAnswer; transfer: Transferable[] }> {
  const made = answerTerrainWork(request);
  const { answer } = made;
  if (answer.kind !== 'relief' || makeImage === undefined || !isPixels(answer.relief)) return made;
  try {
    const image = await makeImage(makeData(answer.relief, request.grid.width, request.grid.height));
    return { answer: { id: answer.id, kind: 'relief', relief: image }, transfer: [image] };
  } catch {
    return made;
  }
}
