// Height contour lines by marching squares, as pure functions of a height
// grid: the spacing of a scale, its levels, the segments of a range of
// cells, and the segments of whole tiles in one buffer, which is how the
// worker hands them back.

import type { SnapshotHeightmap } from '../../types/answers';
import { heightsOf, noData } from './heights';
import type { TileSegments } from './protocol';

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
