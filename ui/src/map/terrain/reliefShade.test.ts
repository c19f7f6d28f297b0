import { describe, expect, it } from 'vitest';
import type { SnapshotHeightmap } from '../../types/answers';
import { noData } from './heights';
import { heightGrid } from '../../testing/heightGrid';
import { hillshadeRamp, shadeHeightmap } from './reliefShade';
/** A heightmap of rows given bottom (lowest Z) first. */
function grid(rows: number[][], cell = 8): SnapshotHeightmap {
  return heightGrid(rows, cell);
}

/** Pixel (column, image row) of the shaded image. */
function pixel(hm: SnapshotHeightmap, c: number, imageRow: number): number[] {
  const pixels = shadeHeightmap(hm);
  const o = (imageRow * hm.width + c) * 4;
  return Array.from(pixels.slice(o, o + 4));
}

describe('hillshadeRamp', () => {
  it('interpolates its three stops, unrounded, and holds beyond them', () => {
    expect(hillshadeRamp(-1)).toEqual([42, 50, 62]);
    expect(hillshadeRamp(0)).toEqual([42, 50, 62]);
    expect(hillshadeRamp(0.55)).toEqual([128, 110, 90]);
    expect(hillshadeRamp(1)).toEqual([205, 195, 180]);
    expect(hillshadeRamp(2)).toEqual([205, 195, 180]);
    const mid = hillshadeRamp(0.275);
    expect(mid[0]).toBeCloseTo(85, 9);
    expect(mid[1]).toBeCloseTo(80, 9);
    expect(mid[2]).toBeCloseTo(76, 9);
  });
});

describe('shadeHeightmap', () => {
  it('shades flat ground at 0.7071 and truncates: (29, 35, 43)', () => {
    const flat = grid([
      [5, 5, 5],
      [5, 5, 5],
    ]);
    for (let c = 0; c < 3; c += 1) expect(pixel(flat, c, 0)).toEqual([29, 35, 43, 255]);
  });

  it('leaves cells without data fully transparent, and an empty grid wholly so', () => {
    const holes = grid([
      [noData, 5],
      [5, 5],
    ]);
    expect(pixel(holes, 0, 1)).toEqual([0, 0, 0, 0]);
    const none = grid([
      [noData, noData],
      [noData, noData],
    ]);
    expect(Array.from(shadeHeightmap(none)).every((v) => v === 0)).toBe(true);
  });

  it('a neighbour without data reads as the centre height, so the cell beside a hole is shaded flat', () => {
    // Column 0 is level at 0; a hole sits right of the middle cell of row 1.
    const hm = grid([
      [0, 0, 0],
      [0, 0, noData],
      [0, 0, 0],
    ]);
    expect(pixel(hm, 1, 1).slice(0, 3)).toEqual([29, 35, 43]);
  });

  it('puts grid row height - 1 at the top of the image', () => {
    // Row 1 (the higher Z) is high ground: the top image row is the brighter colour.
    const hm = grid([
      [0, 0],
      [100, 100],
    ]);
    const top = pixel(hm, 0, 0);
    const bottom = pixel(hm, 0, 1);
    expect(top[0]).toBeGreaterThan(bottom[0]);
  });

  it('lights slopes that face -X brighter than those facing +X, and keeps the floor 0.15', () => {
    // Ground rising toward +X faces -X (toward the light).
    const risingEast = grid([
      [0, 2, 4],
      [0, 2, 4],
      [0, 2, 4],
    ]);
    const risingWest = grid([
      [4, 2, 0],
      [4, 2, 0],
      [4, 2, 0],
    ]);
    expect(pixel(risingEast, 1, 1)[0]).toBeGreaterThan(pixel(risingWest, 1, 1)[0]);
    // A cliff away from the light: the shade stops at 0.15.
    const cliff = grid(
      [
        [1000, 0, 0],
        [1000, 0, 0],
        [1000, 0, 0],
      ],
      1,
    );
    const [r, g, b] = pixel(cliff, 1, 1);
    expect([r, g, b]).toEqual([Math.trunc(42 * 0.15), Math.trunc(50 * 0.15), Math.trunc(62 * 0.15)]);
  });

  it('reads the edge cell itself for neighbours beyond the grid', () => {
    // A one-cell grid is its own neighbour everywhere: flat.
    expect(pixel(grid([[7]]), 0, 0)).toEqual([29, 35, 43, 255]);
  });
});
