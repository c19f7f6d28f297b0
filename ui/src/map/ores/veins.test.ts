import { describe, expect, it } from 'vitest';
import { readVeinColumns } from '../../state/veinColumns';
import { veinColumnsBytes } from '../../testing/veinColumns';
import { simulatedAnswer, vein } from '../../testing/veinRows';
import type { VeinColumns, VeinRow } from '../../types/answers';
import { Raster } from '../layers/raster';
import { Transform } from '../transform';
import { dotStride, selectDots, paintSimulatedDots, paintTouchedVeins } from './dots';
import { dropEstimate } from './drops';
import { simulatedVeinRow, veinAt } from './hitTest';
import { colorForOre, oreHash } from './oreColors';
import { buildVeinIndex, columnIndex, forEachVeinInRadius, forEachVeinInRect, tallyInRadius, veinIndexFor, type VeinIndex } from './veinIndex';
import { clampRadius, isVeinShown, passesLayerFilter, type LayerFilter, type VeinView } from './visibility';

/** The places in `rows` of indexed veins `vs`, found by their (unique) points. */
function inputPlaces(rows: readonly VeinRow[], index: VeinIndex, vs: readonly number[]): number[] {
  const place = new Map(rows.map((row, i) => [`${row.world_x},${row.world_z}`, i]));
  return vs.map((v) => place.get(`${index.x[v]},${index.z[v]}`) ?? -1);
}

const view = (fields: Partial<VeinView> = {}): VeinView => ({ centerX: 0, centerZ: 0, radius: 100, filter: 'all', hiddenOres: new Set(), ...fields });

/** A raster that records the shapes asked of it. */
function recordingRaster(t: Transform) {
  const raster = new Raster(Math.ceil(t.width), Math.ceil(t.height), 1);
  const shapes: (string | number)[][] = [];
  raster.fillCircle = (x, y, r, color, alpha = 1) => void shapes.push(['fill', x, y, r, color.r, color.g, color.b, alpha]);
  raster.strokeCircle = (x, y, r, w, color, alpha = 1) => void shapes.push(['stroke', x, y, r, w, color.r, color.g, color.b, alpha]);
  return { raster, shapes, t };
}

describe('colorForOre', () => {
  it('gives the fixed colours and hashes every other name', () => {
    expect(colorForOre('Iron')).toBe('rgb(150, 90, 200)');
    expect(colorForOre('GeyserHydrogen')).toBe('rgb(255, 102, 204)');
    expect(oreHash('abc')).toBe(2309958252);
    expect(colorForOre('abc')).toBe('hsl(252deg, 70%, 60%)');
    expect(colorForOre('')).toBe('hsl(4deg, 70%, 60%)');
    // A name that is also an object property is no fixed ore.
    expect(colorForOre('constructor')).toBe(`hsl(${oreHash('constructor') % 360}deg, 70%, 60%)`);
    expect(colorForOre('Unknown (0x0000BEEF)')).toMatch(/^hsl\(\d+deg, 70%, 60%\)$/);
  });

  it('hashes UTF-16 code units, not bytes or code points', () => {
    // One astral character is two code units: the hash runs over both.
    let h = 0xcbf29ce4;
    for (const unit of [0xd83d, 0xde00]) h = Math.imul(h ^ unit, 16777619) >>> 0;
    expect(oreHash('\u{1F600}')).toBe(h);
  });
});

describe('dropEstimate', () => {
  it('counts the largest drop as max - 1 and scales by the yield', () => {
    expect(dropEstimate(1, 3, 1)).toEqual({ low: 1, high: 2, mean: 1.5 });
    expect(dropEstimate(1, 1, 2)).toEqual({ low: 2, high: 2, mean: 2 });
    expect(dropEstimate(2, 5, 5)).toEqual({ low: 10, high: 20, mean: 15 });
    expect(dropEstimate(4, 4, 1)).toEqual({ low: 4, high: 4, mean: 4 });
    // Never below min_drop, even with a yield below 1.
    expect(dropEstimate(2, 6, 0.5)).toEqual({ low: 2, high: 2.5, mean: 2.25 });
  });
});

describe('visibility', () => {
  it('filters by layer, radius (bound included, height ignored) and hidden ores', () => {
    expect([passesLayerFilter(true, 'all'), passesLayerFilter(false, 'all')]).toEqual([true, true]);
    expect([passesLayerFilter(true, 'surface'), passesLayerFilter(false, 'surface')]).toEqual([true, false]);
    expect([passesLayerFilter(true, 'deep'), passesLayerFilter(false, 'deep')]).toEqual([false, true]);
    const cases: { name: string; row: VeinRow; view: VeinView; shown: boolean }[] = [
      { name: 'on the radius, height ignored', row: vein({ world_x: 60, world_z: 80, world_y: -500 }), view: view(), shown: true },
      { name: 'just beyond the radius', row: vein({ world_x: 60, world_z: 80.01 }), view: view(), shown: false },
      { name: 'a hidden ore', row: vein({ ore_name: 'Gold' }), view: view({ hiddenOres: new Set(['Gold']) }), shown: false },
      { name: 'another ore hidden', row: vein({ ore_name: 'Iron' }), view: view({ hiddenOres: new Set(['Gold']) }), shown: true },
      { name: 'a deep vein on the surface layer', row: vein({ is_surface: false }), view: view({ filter: 'surface' }), shown: false },
      { name: 'a deep vein on the deep layer', row: vein({ is_surface: false }), view: view({ filter: 'deep' }), shown: true },
    ];
    for (const row of cases) expect(isVeinShown(row.row, row.view), row.name).toBe(row.shown);
  });

  it('clamps a typed radius to 8-1000 m, an unreadable one to 8', () => {
    const rows = [
      [100, 100],
      [2, 8],
      [5000, 1000],
      [Number.NaN, 8],
      [Infinity, 8],
      [12.5, 12.5],
    ];
    for (const [typed, radius] of rows) expect(clampRadius(typed)).toBe(radius);
  });
});

describe('VeinIndex', () => {
  it('holds veins cell by cell of 64 m in input order, clamping strays into the border cells', () => {
    const veins = [
      vein({ world_x: 10, world_z: 10 }),
      vein({ world_x: -10, world_z: -10, ore_name: 'Gold', min_drop: 2, max_drop: 4 }),
      vein({ world_x: 20, world_z: 5, ore_name: 'Gold', min_drop: 7, max_drop: 9, remaining_blocks: 70000 }),
      vein({ world_x: 5000, world_z: -5000, is_surface: false }),
    ];
    const index = buildVeinIndex(veins, 256);
    const { start } = index.grid;
    expect([index.grid.columns, index.grid.rows, index.grid.x0, index.grid.z0, index.grid.size]).toEqual([4, 4, -128, -128, 64]);
    expect(start[0]).toBe(0);
    expect(start[16]).toBe(4);
    for (let c = 0; c < 16; c += 1) expect(start[c + 1]).toBeGreaterThanOrEqual(start[c]);
    // Cell (2, 2) holds veins 0 and 2 in input order; (1, 1) vein 1; (3, 0) the stray.
    const cell = (i: number, j: number) => inputPlaces(veins, index, Array.from({ length: start[j * 4 + i + 1] - start[j * 4 + i] }, (_, k) => start[j * 4 + i] + k));
    expect(cell(2, 2)).toEqual([0, 2]);
    expect(cell(1, 1)).toEqual([1]);
    expect(cell(3, 0)).toEqual([3]);
    expect(index.oreNames).toEqual(['Iron', 'Gold']);
    expect(index.oreColor).toEqual(['rgb(150, 90, 200)', 'rgb(255, 214, 26)']);
    // The first Gold vein's drops stand for every Gold vein in the legend; a vein's own row keeps its own.
    expect([index.oreMin[1], index.oreMax[1]]).toEqual([2, 4]);
    const big = simulatedVeinRow(index, start[2 * 4 + 2 + 1] - 1);
    expect([big.world_x, big.remaining_blocks, big.min_drop, big.max_drop]).toEqual([20, 65535, 7, 9]);
    expect(inputPlaces(veins, index, [0, 1, 2, 3]).map((i) => veins[i].is_surface)).toEqual(Array.from(index.kindLayer, (k) => (k & 1) === 1));
  });

  it('visits the veins within r by cell rows, then columns, then input order', () => {
    const veins = [
      vein({ world_x: 70, world_z: 70 }),
      vein({ world_x: -70, world_z: 70 }),
      vein({ world_x: 70, world_z: -70 }),
      vein({ world_x: -70, world_z: -70 }),
      vein({ world_x: 1, world_z: 1 }),
      vein({ world_x: 100, world_z: 0 }),
      vein({ world_x: 100, world_z: 0.5 }),
    ];
    const index = buildVeinIndex(veins, 512);
    const visited: number[] = [];
    forEachVeinInRadius(index, 0, 0, 100, (v) => visited.push(v));
    expect(inputPlaces(veins, index, visited)).toEqual([3, 2, 4, 5, 1, 0]);
  });

  it('visits a rectangle in the order of the radius query', () => {
    const veins = Array.from({ length: 400 }, (_, k) => vein({ world_x: (k % 20) * 13 - 130, world_z: Math.floor(k / 20) * 13 - 130 }));
    const index = buildVeinIndex(veins, 512);
    const inRect: number[] = [];
    forEachVeinInRect(index, -70, -50, 60, 30, (v) => inRect.push(v));
    const inRadius: number[] = [];
    forEachVeinInRadius(index, 0, 0, 1000, (v) => {
      if (index.x[v] >= -70 && index.x[v] <= 60 && index.z[v] >= -50 && index.z[v] <= 30) inRadius.push(v);
    });
    expect(inRect.length).toBeGreaterThan(20);
    expect(inRect).toEqual(inRadius);
  });

  it('tallies the veins and blocks per ore in a radius as a walk over every vein would', () => {
    // 60,000 veins over a 4096 m world, some beyond its edge, of three ores and sizes.
    let seed = 11;
    const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
    const ores = ['Iron', 'Gold', 'Ice'];
    const veins = Array.from({ length: 60_000 }, (_, k) =>
      vein({ world_x: Math.round((next() - 0.5) * 4300), world_z: Math.round((next() - 0.5) * 4300), ore_name: ores[k % 3], remaining_blocks: 5 + (k % 7), is_surface: k % 4 === 0 }),
    );
    const index = buildVeinIndex(veins, 4096);
    const cases: { name: string; x: number; z: number; r: number; filter: LayerFilter }[] = [
      { name: 'the widest radius', x: 130, z: -70, r: 1000, filter: 'all' },
      { name: 'over the world edge', x: 1900, z: -1950, r: 1000, filter: 'all' },
      { name: 'surface veins only', x: 0, z: 0, r: 700, filter: 'surface' },
      { name: 'deep veins only', x: -500, z: 300, r: 1000, filter: 'deep' },
      { name: 'a radius on cell bounds', x: 0, z: 0, r: 128, filter: 'all' },
      { name: 'a radius within a cell', x: 10, z: 10, r: 8, filter: 'all' },
    ];
    for (const row of cases) {
      const walked = { veins: [0, 0, 0], blocks: [0, 0, 0] };
      veins.forEach((v) => {
        if (!isVeinShown(v, { centerX: row.x, centerZ: row.z, radius: row.r, filter: row.filter })) return;
        const ore = index.oreNames.indexOf(v.ore_name);
        walked.veins[ore] += 1;
        walked.blocks[ore] += v.remaining_blocks;
      });
      const tally = tallyInRadius(index, row.x, row.z, row.r, row.filter);
      expect({ veins: Array.from(tally.veins), blocks: Array.from(tally.blocks) }, row.name).toEqual(walked);
    }
    expect(tallyInRadius(index, 0, 0, 1000, 'all').veins[0]).toBeGreaterThan(1000);
  });

  it('is made once per answer, for rows once per world size too, and not for an empty one', () => {
    const simulated = simulatedAnswer([vein()]);
    const first = veinIndexFor(simulated, 256);
    expect(veinIndexFor(simulated, 256)).toBe(first);
    expect(veinIndexFor(simulated, 512)).not.toBe(first);
    expect(veinIndexFor({ ...simulated, veins: [] }, 256)).toBeNull();
    expect(veinIndexFor(null, 256)).toBeNull();
    // Columns carry their own grid: another map size reads the same index.
    const columns = readVeinColumns(veinColumnsBytes(simulatedAnswer([vein(), vein({ world_x: 300 })]) as typeof simulated & { veins: VeinRow[] }, 1024));
    const held = veinIndexFor(columns, 1024);
    expect(veinIndexFor(columns, 2048)).toBe(held);
  });

  it('reads the columns in place as the index the rows give', () => {
    // Rows of several ores and kinds over a 1024 m world, some beyond its edge, in 2- and 4-byte columns.
    const rows = Array.from({ length: 3000 }, (_, i) =>
      vein({
        world_x: ((i * 7919) % 1200) - 600,
        world_y: (i * 31) % 200,
        world_z: ((i * 104729) % 1200) - 600,
        ore_name: ['Iron', 'Gold', 'Ice', 'Iron'][i % 4],
        is_surface: i % 3 === 0,
        total_blocks: i % 4 === 3 ? 70000 : 40,
        remaining_blocks: i % 4 === 3 ? 70000 : 40,
        min_drop: i % 4,
      }),
    );
    const answer = simulatedAnswer(rows) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] };
    const fromRows = buildVeinIndex(rows, 1024);
    for (const width of [2, 4] as const) {
      const columns = readVeinColumns(veinColumnsBytes(answer, 1024, width)).veins as VeinColumns;
      const index = columnIndex(columns);
      // In place: the index's columns are the answer's own.
      expect(index.x.buffer, `width ${width}`).toBe(columns.x.buffer);
      expect(index.grid.start).toBe(columns.cellStart);
      expect(Array.from(index.grid.start)).toEqual(Array.from(fromRows.grid.start));
      expect([index.oreNames, Array.from(index.oreMin), Array.from(index.oreMax)]).toEqual([fromRows.oreNames, Array.from(fromRows.oreMin), Array.from(fromRows.oreMax)]);
      expect(Array.from({ length: index.n }, (_, v) => simulatedVeinRow(index, v))).toEqual(Array.from({ length: fromRows.n }, (_, v) => simulatedVeinRow(fromRows, v)));
    }
  });
});

describe('SimulatedVeinDots', () => {
  it('thins to at most 8,000 dots', () => {
    const rows = [
      [0, 1],
      [8000, 1],
      [8001, 2],
      [16001, 3],
    ];
    for (const [n, stride] of rows) expect(dotStride(n)).toBe(stride);
  });

  it('draws every stride-th candidate of the surface, sized and faded as the rules say', () => {
    // 16,001 veins along a line inside the radius and on the canvas: stride 3.
    const veins = Array.from({ length: 16001 }, (_, k) => vein({ world_x: -400 + k * 0.05, world_z: 0, remaining_blocks: 9, is_surface: k % 2 === 0 }));
    const index = buildVeinIndex(veins, 4096);
    const t = new Transform(1000, 200, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    expect(paintSimulatedDots(raster, t, index, view({ radius: 1000 }))).toEqual({ stride: 3, count: 16001 });
    expect(shapes).toHaveLength(5334);
    // Visited in input order within one cell row: candidates 0, 3, 6 …
    expect(shapes[0]).toEqual(['fill', 100, 100, 4, 150, 90, 200, 0.85]);
    expect(shapes[1][1]).toBeCloseTo(100 + 3 * 0.05, 4);
    expect(shapes[1][7]).toBe(0.45);
  });

  it('keeps every stride-th candidate in view', () => {
    const veins = Array.from({ length: 9000 }, (_, k) => vein({ world_x: (k % 90) - 45, world_z: Math.floor(k / 90) - 50, ore_name: k % 3 === 0 ? 'Gold' : 'Iron' }));
    const index = buildVeinIndex(veins, 1024);
    // 1 m/px on 200 × 200 px: every vein is on the canvas.
    const t = new Transform(200, 200, 0, 0, 0, 0, 1);
    const all = selectDots(index, view({ radius: 1000 }), t);
    expect([all.stride, all.count, all.kept!.length]).toEqual([2, 9000, 4500]);
    const noGold = selectDots(index, view({ radius: 1000, hiddenOres: new Set(['Gold']) }), t);
    expect([noGold.stride, noGold.count, noGold.kept]).toEqual([1, 6000, null]);
  });

  it('chooses the dots of a whole world as a walk over every candidate would', () => {
    // 80,000 veins over a 4096 m world, some beyond its edge, of three ores.
    let seed = 7;
    const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
    const veins = Array.from({ length: 80_000 }, (_, k) =>
      vein({ world_x: Math.round((next() - 0.5) * 4300), world_z: Math.round((next() - 0.5) * 4300), ore_name: ['Iron', 'Gold', 'Ice'][k % 3], is_surface: k % 5 === 0 }),
    );
    const index = buildVeinIndex(veins, 4096);
    /** The candidates in query order, each looked at, and every stride-th of them. */
    const walked = (v: VeinView, t: Transform) => {
      const candidates: number[] = [];
      const x0 = Math.max(t.worldX(-10), v.centerX - v.radius);
      const x1 = Math.min(t.worldX(t.width + 10), v.centerX + v.radius);
      const z0 = Math.max(t.worldZ(t.height + 10), v.centerZ - v.radius);
      const z1 = Math.min(t.worldZ(-10), v.centerZ + v.radius);
      forEachVeinInRect(index, x0, z0, x1, z1, (i) => {
        const row = simulatedVeinRow(index, i);
        if (!isVeinShown(row, v)) return;
        const sx = t.screenX(row.world_x);
        const sy = t.screenY(row.world_z);
        if (sx < -10 || sy < -10 || sx > t.width + 10 || sy > t.height + 10) return;
        candidates.push(i);
      });
      const stride = dotStride(candidates.length);
      return { stride, count: candidates.length, kept: stride === 1 ? null : candidates.filter((_, k) => k % stride === 0) };
    };
    const cases: { name: string; view: VeinView; t: Transform }[] = [
      { name: 'the widest radius, every vein shown', view: view({ radius: 1000, centerX: 130, centerZ: -70 }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'the radius over the world edge', view: view({ radius: 1000, centerX: 1900, centerZ: 1950 }), t: new Transform(744, 650, 0, 0, 1900, -1950, 8) },
      { name: 'a hidden ore', view: view({ radius: 900, hiddenOres: new Set(['Gold']) }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'surface veins only', view: view({ radius: 1000, filter: 'surface' }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'zoomed in', view: view({ radius: 1000 }), t: new Transform(744, 650, 0, 0, 0, 0, 0.5) },
    ];
    // Pans and zooms over one centre and radius, which reuse the veins held for them.
    const held = view({ radius: 1000, centerX: 130, centerZ: -70, hiddenOres: new Set(['Ice']) });
    for (const [panX, panY, m] of [[0, 0, 1], [137, -61, 1], [-400, 250, 2], [12, 7, 4], [0, 0, 0.5]]) {
      cases.push({ name: `a pan by (${panX}, ${panY}) at ${m} m/px`, view: held, t: new Transform(744, 650, 130, -70, panX, panY, m) });
    }
    cases.push({ name: 'the same centre with every ore shown again', view: { ...held, hiddenOres: new Set() }, t: new Transform(744, 650, 130, -70, 0, 0, 2) });
    // The widest radius thins the dots, so whole cells are counted and thinned unseen.
    expect(selectDots(index, cases[0].view, cases[0].t).stride).toBeGreaterThan(1);
    for (const row of cases) {
      const chosen = selectDots(index, row.view, row.t);
      expect({ ...chosen, kept: chosen.kept && Array.from(chosen.kept) }, row.name).toEqual(walked(row.view, row.t));
    }
  });

  it('counts the shown veins in the radius whose dot is within 10 px of the canvas', () => {
    const veins = [
      vein({ world_x: 0, world_z: 0 }),
      vein({ world_x: 0, world_z: 0, ore_name: 'Gold' }),
      vein({ world_x: 0, world_z: 0, is_surface: false }),
      vein({ world_x: 60, world_z: 0 }),
      vein({ world_x: 61, world_z: 0 }),
      vein({ world_x: 250, world_z: 0 }),
      vein({ world_x: -60, world_z: 0, remaining_blocks: 1000 }),
    ];
    const index = buildVeinIndex(veins, 1024);
    // 100 px wide around (0, 0): x from -50 to 50; 60 is 10 px off, 61 more; 250 is outside the radius.
    const t = new Transform(100, 100, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    const count = paintSimulatedDots(raster, t, index, view({ filter: 'surface', hiddenOres: new Set(['Gold']), radius: 200 }));
    expect(count).toEqual({ stride: 1, count: 3 });
    expect(shapes.map((s) => [s[1], s[3]])).toEqual([
      [-10, 20],
      [50, 4],
      [110, 4],
    ]);
  });

  it('thins less as the view zooms in, and keeps every dot through a pan while unthinned', () => {
    // 9,000 veins on a 1 m grid.
    const veins = Array.from({ length: 9000 }, (_, k) => vein({ world_x: (k % 90) - 45, world_z: Math.floor(k / 90) - 50 }));
    const index = buildVeinIndex(veins, 1024);
    const wide = selectDots(index, view({ radius: 1000 }), new Transform(200, 200, 0, 0, 0, 0, 1));
    expect([wide.stride, wide.count]).toEqual([2, 9000]);
    /** The world points of the dots drawn at 0.5 m/px with the view panned by `panX`. */
    const drawnAt = (panX: number) => {
      const t = new Transform(100, 100, 0, 0, panX, 0, 0.5);
      const { raster, shapes } = recordingRaster(t);
      const count = paintSimulatedDots(raster, t, index, view({ radius: 1000 }));
      return { count, points: new Set(shapes.map((s) => `${t.worldX(s[1] as number)},${t.worldZ(s[2] as number)}`)) };
    };
    const still = drawnAt(0);
    const panned = drawnAt(30);
    // 61 × 61 veins lie within 10 px (5 m) of the 50 m canvas: stride 1.
    expect(still.count).toEqual({ stride: 1, count: 61 * 61 });
    expect(panned.count.stride).toBe(1);
    // World x from -30 to 15 lies within 10 px of both canvases: the same dots there.
    const within = (points: Set<string>) =>
      [...points].filter((p) => Number(p.split(',')[0]) >= -30 && Number(p.split(',')[0]) <= 15).sort();
    expect(within(panned.points).length).toBe(46 * 61);
    expect(within(panned.points)).toEqual(within(still.points));
  });
});

describe('TouchedVeinMarkers', () => {
  it('draws depleted veins as full rings, others filled and outlined, within the radius and in reach of the raster', () => {
    const t = new Transform(200, 200, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    const veins = [
      vein({ remaining_blocks: 0, is_surface: false, ore_name: 'Gold' }),
      vein({ world_x: 10, remaining_blocks: 100, is_surface: false }),
      vein({ world_x: 20, remaining_blocks: 10000 }),
      vein({ world_x: 125, world_z: 0, remaining_blocks: 1 }),
      vein({ world_x: 127, world_z: 0 }),
      vein({ world_x: 0, world_z: 99, ore_name: 'Hidden' }),
    ];
    paintTouchedVeins(raster, t, veins, view({ radius: 200, hiddenOres: new Set(['Hidden']) }));
    expect(shapes).toEqual([
      ['stroke', 100, 100, 3, 1, 255, 214, 26, 1],
      ['fill', 110, 100, 12, 150, 90, 200, 0.55],
      ['stroke', 110, 100, 12, 1, 255, 255, 255, 1],
      ['fill', 120, 100, 24, 150, 90, 200, 1],
      ['stroke', 120, 100, 24, 1, 255, 255, 255, 1],
      ['fill', 225, 100, 2.1, 150, 90, 200, 1],
      ['stroke', 225, 100, 2.1, 1, 255, 255, 255, 1],
    ]);
  });
});

describe('veinAt', () => {
  const t = new Transform(400, 400, 0, 0, 0, 0, 1);

  it('finds the nearest vein closer than 12 px; a recorded one wins only when strictly nearer', () => {
    const index = buildVeinIndex([vein({ world_x: 5, world_z: 0, ore_name: 'Coal', min_drop: 2, max_drop: 2 }), vein({ world_x: 12, world_z: 0 })], 1024);
    const touched = [vein({ world_x: -5, world_z: 0, is_touched: true }), vein({ world_x: 0, world_z: 3, is_touched: true, ore_name: 'Gold' })];
    // At the canvas middle: the simulated Coal (5 px) ties the first touched vein and keeps it; Gold at 3 px is nearer.
    expect(veinAt(200, 200, t, view(), index, touched.slice(0, 1))?.ore_name).toBe('Coal');
    expect(veinAt(200, 200, t, view(), index, touched)?.ore_name).toBe('Gold');
    // 12 px away is no hit.
    expect(veinAt(224, 200, t, view(), index, null)).toBeNull();
    expect(veinAt(200, 200, t, view(), index, null)).toEqual({
      ore_name: 'Coal',
      world_x: 5,
      world_y: 0,
      world_z: 0,
      remaining_blocks: 9,
      total_blocks: 9,
      is_surface: true,
      is_touched: false,
      min_drop: 2,
      max_drop: 2,
    });
  });

  it('finds nothing hidden, filtered or outside the radius', () => {
    const index = buildVeinIndex([vein({ world_x: 100, world_z: 0 })], 1024);
    const touched = [vein({ world_x: 100, world_z: 1, is_touched: true })];
    expect(veinAt(300, 200, t, view({ hiddenOres: new Set(['Iron']) }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ filter: 'deep' }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ radius: 99 }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ radius: 100 }), index, touched)?.is_touched).toBe(false);
  });
});
