// What crosses between the page and its terrain worker: the requests, the
// answers and what the maps ask of the worker. Types only, so the page and
// the worker each hold just their own side's code.

import type { SnapshotHeightmap } from '../../types/answers';
import type { CellRange } from './contourTrace';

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

/**
 * The relief as the worker hands it back: an image where the worker can
 * make one (the page draws it as it is, without first putting a
 * megabyte of pixels into a canvas of its own), else its pixels.
 */
export type ShadedRelief = Uint8ClampedArray<ArrayBuffer> | ImageBitmap;

export type TerrainAnswer =
  | { id: number; kind: 'relief'; relief: ShadedRelief }
  | ({ id: number; kind: 'contours' } & TileSegments)
  | { id: number; kind: 'failed'; message: string };

/** What the maps ask of the worker; a rejection means the worker cannot do it. */
export interface TerrainWorker {
  relief(heightmap: SnapshotHeightmap): Promise<ShadedRelief>;
  contours(heightmap: SnapshotHeightmap, levels: number[], spacing: number, tiles: CellRange[]): Promise<TileSegments>;
}
