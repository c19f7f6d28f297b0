import { describe, expect, it } from 'vitest';
import { nextTask } from '../testing/fakeInvoke';
import { recordingContext } from '../testing/recordingContext';
import type { DeepMinerRegion, TerrainSnapshot } from '../types/answers';
import { RegionLayer, type DecodedTexture } from './regionLayer.svelte';
import { buildRegionIndex, regionAt, regionColor } from './regions';
import { Transform } from './transform';

const region = (display_name: string, r: number, g: number, b: number): DeepMinerRegion => ({ id: display_name, display_name, r, g, b });

/** RGBA pixels from [r, g, b] triples (alpha 255). */
const rgba = (...colors: number[][]) => colors.flatMap(([r, g, b, a = 255]) => [r, g, b, a]);

describe('buildRegionIndex', () => {
  it('takes the nearest region within a squared distance of 81', () => {
    const regions = [region('Basin', 100, 100, 100)];
    const index = buildRegionIndex(rgba([109, 100, 100], [109, 101, 100], [100, 100, 100]), 3, 1, regions);
    expect(Array.from(index.cells)).toEqual([0, -1, 0]);
  });

  it('lets the first listed region win a tie, and ignores alpha', () => {
    const regions = [region('West', 0, 0, 10), region('East', 0, 0, 20)];
    const index = buildRegionIndex(rgba([0, 0, 15], [0, 0, 19, 0], [0, 0, 0, 0]), 3, 1, regions);
    expect(Array.from(index.cells)).toEqual([0, 1, -1]);
    // The same colours listed the other way round change only the tie.
    const swapped = buildRegionIndex(rgba([0, 0, 15], [0, 0, 19]), 2, 1, [regions[1], regions[0]]);
    expect(Array.from(swapped.cells)).toEqual([0, 0]);
  });

  it('gives none everywhere without regions', () => {
    expect(Array.from(buildRegionIndex(rgba([0, 0, 0]), 1, 1, []).cells)).toEqual([-1]);
  });
});

describe('regionAt', () => {
  // A 4 × 2 texture over a 400 m world: the left column is region 0, the rest none; top row region 1 at column 3.
  const regions = [region('Left', 1, 1, 1), region('TopRight', 200, 0, 0)];
  const index = buildRegionIndex(rgba([1, 1, 1], [9, 9, 90], [9, 9, 90], [200, 0, 0], [1, 1, 1], [9, 9, 90], [9, 9, 90], [9, 9, 90]), 4, 2, regions);

  it('rounds to the nearest pixel, halves up, with the top row at the highest Z', () => {
    // Column = round((x + 200) / 400 × 4); row = 1 - round((z + 200) / 400 × 2).
    // A quarter pixel (25 m) left of the left edge rounds to column 0.
    expect(regionAt(index, regions, 400, -225, 0)?.display_name).toBe('Left');
    expect(regionAt(index, regions, 400, 100, 20)?.display_name).toBe('TopRight');
    // Column round(2.5) = 3: halves go up.
    expect(regionAt(index, regions, 400, 50, 20)?.display_name).toBe('TopRight');
    expect(regionAt(index, regions, 400, 0, 20)).toBeNull();
    expect(regionAt(index, regions, 400, -200, -100)?.display_name).toBe('Left');
  });

  it('gives none on the right edge, outside the world and without an index', () => {
    expect(regionAt(index, regions, 400, 200, 0)).toBeNull();
    expect(regionAt(index, regions, 400, 0, -200)).toBeNull();
    expect(regionAt(null, regions, 400, 0, 0)).toBeNull();
  });

  it('writes the swatch colour', () => {
    expect(regionColor(regions[1])).toBe('rgb(200,0,0)');
  });
});

describe('RegionLayer', () => {
  const snapshot = (names: string[]): TerrainSnapshot => ({
    world_name: 'Mars',
    world_size: 400,
    heightmap: { world_origin_x: -200, world_origin_z: -200, width: 1, height: 1, cell_meters: 8, min_y: 0, max_y: 0, heights: [0] },
    deep_miner_regions: {
      pixel_width: 1,
      pixel_height: 1,
      png_base64: 'iVBORw0KGgo=',
      regions: names.map((name, k) => region(name, k * 100, 0, 0)),
    },
  });

  /** Decodes that resolve when the test says so. */
  function decoder() {
    const waiting: ((texture: DecodedTexture | null) => void)[] = [];
    const decode = () => new Promise<DecodedTexture | null>((resolve) => waiting.push(resolve));
    return { decode, waiting };
  }

  it('installs the texture and index when decoded, and answers regionAt from them', async () => {
    const { decode, waiting } = decoder();
    const layer = new RegionLayer(decode);
    const loaded = layer.load(snapshot(['Zero', 'Hundred']));
    expect(layer.regionAt(0, 0)).toBeNull();
    await nextTask();
    const image = {} as CanvasImageSource;
    waiting[0]({ image, pixels: rgba([100, 0, 0]) });
    await loaded;
    expect(layer.image).toBe(image);
    expect(layer.regionAt(-100, -150)?.display_name).toBe('Hundred');
    const rec = recordingContext();
    layer.draw(rec.ctx, new Transform(400, 400, 0, 0, 0, 0, 1));
    expect(rec.calls('drawImage')).toEqual([[image, 0, 0, 400, 400]]);
    expect(rec.sets('imageSmoothingEnabled')).toEqual([false]);
    expect(rec.sets('globalAlpha')).toEqual([0.5]);
  });

  it('drops a decode that ends after the snapshot changed', async () => {
    const { decode, waiting } = decoder();
    const layer = new RegionLayer(decode);
    const first = layer.load(snapshot(['Old']));
    await nextTask();
    const second = layer.load(snapshot(['New']));
    await nextTask();
    waiting[1]({ image: {} as CanvasImageSource, pixels: rgba([0, 0, 0]) });
    await second;
    waiting[0]({ image: {} as CanvasImageSource, pixels: rgba([0, 0, 0]) });
    await first;
    expect(layer.regionAt(-150, -150)?.display_name).toBe('New');
    // Cleared before its task came: nothing is decoded.
    const late = layer.load(snapshot(['Late']));
    layer.clear();
    await late;
    expect(waiting).toHaveLength(2);
  });

  it('stays empty for a texture that does not decode and for a world without regions', async () => {
    const failing = new RegionLayer(() => Promise.reject(new Error('bad png')));
    await failing.load(snapshot(['A']));
    expect([failing.image, failing.index]).toEqual([null, null]);
    const none = new RegionLayer(() => Promise.resolve({ image: {} as CanvasImageSource, pixels: [] }));
    await none.load({ ...snapshot([]), deep_miner_regions: null });
    expect(none.image).toBeNull();
    const rec = recordingContext();
    none.draw(rec.ctx, new Transform(10, 10, 0, 0, 0, 0, 1));
    expect(rec.log).toEqual([]);
  });
});
