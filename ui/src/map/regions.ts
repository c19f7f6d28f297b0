// The deep-mining region map: which region each texture pixel belongs to,
// and which region a world point lies in.

import type { DeepMinerRegion } from '../types/answers';

/** Squared colour distance up to which a pixel belongs to its nearest region. */
const nearEnough = 81;

/** The region of each pixel: its position in the region list, -1 for none. */
export interface RegionIndex {
  width: number;
  height: number;
  /** Row-major, top row first. */
  cells: Int16Array;
}

/**
 * Indexes RGBA `pixels` (`width` × `height`, row-major, top row first) by
 * nearest region colour: squared distance at most 81, the first listed
 * region winning a tie. Alpha is not consulted. The search runs once per
 * distinct colour.
 */
export function buildRegionIndex(
  pixels: ArrayLike<number>,
  width: number,
  height: number,
  regions: readonly DeepMinerRegion[],
): RegionIndex {
  const cells = new Int16Array(width * height);
  const known = new Map<number, number>();
  const n = Math.min(cells.length, Math.floor(pixels.length / 4));
  for (let p = 0; p < n; p += 1) {
    const o = p * 4;
    const red = pixels[o];
    const green = pixels[o + 1];
    const blue = pixels[o + 2];
    const key = red * 65536 + green * 256 + blue;
    let value = known.get(key);
    if (value === undefined) {
      value = nearestRegion(red, green, blue, regions);
      known.set(key, value);
    }
    cells[p] = value;
  }
  // Pixels the decoded image did not cover read as transparent black.
  if (n < cells.length) cells.fill(nearestRegion(0, 0, 0, regions), n);
  return { width, height, cells };
}

function nearestRegion(red: number, green: number, blue: number, regions: readonly DeepMinerRegion[]): number {
  let best = -1;
  let bestDistance = Infinity;
  regions.forEach((region, k) => {
    const distance = (red - region.r) ** 2 + (green - region.g) ** 2 + (blue - region.b) ** 2;
    if (distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  });
  return bestDistance <= nearEnough ? best : -1;
}

/** The region under world point (x, z) of a texture laid over the world square; null for none. */
export function regionAt(
  index: RegionIndex | null,
  regions: readonly DeepMinerRegion[],
  worldSize: number,
  x: number,
  z: number,
): DeepMinerRegion | null {
  if (index === null || !(worldSize > 0)) return null;
  const half = worldSize / 2;
  // Math.round sends halves up, as the texture lookup must.
  const column = Math.round(((x + half) / worldSize) * index.width);
  const row = index.height - 1 - Math.round(((z + half) / worldSize) * index.height);
  if (!(column >= 0 && column < index.width && row >= 0 && row < index.height)) return null;
  const v = index.cells[row * index.width + column];
  return v < 0 ? null : (regions[v] ?? null);
}

/** The CSS colour text of a region's swatch. */
export function regionColor(region: DeepMinerRegion): string {
  return `rgb(${region.r},${region.g},${region.b})`;
}
