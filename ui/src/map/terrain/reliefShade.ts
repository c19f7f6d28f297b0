// The shaded relief of a height grid: one opaque pixel per cell, coloured by
// height and lit from the side of -X and -Z.

import type { SnapshotHeightmap } from '../../types/answers';
import { heightsOf, noData } from './heights';
import type { ShadedRelief } from './protocol';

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

/** Is the relief its pixels? (Asked of the buffer, not its class: a test's worker answers from another realm.) */
export function isPixels(relief: ShadedRelief): relief is Uint8ClampedArray<ArrayBuffer> {
  return ArrayBuffer.isView(relief);
}
