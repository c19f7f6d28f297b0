import { describe, expect, it } from 'vitest';
import { inCellOrder, simulatedColumns, veinIndexOf } from '../../testing/veinColumns';
import { vein } from '../../testing/veinRows';
import type { VeinRow } from '../../types/answers';
import { simulatedVeinRow } from './hitTest';
import { columnIndex, forEachVeinInRadius, forEachVeinInRect, tallyInRadius, veinIndexFor, type VeinIndex } from './veinIndex';
import { isVeinShown, type LayerFilter } from './visibility';

/** The places in `rows` of indexed veins `vs`, found by their (unique) points. */
function inputPlaces(rows: readonly VeinRow[], index: VeinIndex, vs: readonly number[]): number[] {
  const place = new Map(rows.map((row, i) => [`${row.world_x},${row.world_z}`, i]));
  return vs.map((v) => place.get(`${index.x[v]},${index.z[v]}`) ?? -1);
}

describe('VeinIndex', () => {
  it('holds the veins cell by cell of 64 m as the answer orders them, strays in the border cells', () => {
    const veins = [
      vein({ world_x: 10, world_z: 10 }),
      vein({ world_x: -10, world_z: -10, ore_name: 'Gold', min_drop: 2, max_drop: 4 }),
      vein({ world_x: 20, world_z: 5, ore_name: 'Gold', min_drop: 7, max_drop: 9, total_blocks: 70000, remaining_blocks: 70000 }),
      vein({ world_x: 5000, world_z: -5000, is_surface: false }),
    ];
    const index = veinIndexOf(veins, 256);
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
      vein({ world_x: 100, world_z: 1 }),
    ];
    const index = veinIndexOf(veins, 512);
    const visited: number[] = [];
    forEachVeinInRadius(index, 0, 0, 100, (v) => visited.push(v));
    expect(inputPlaces(veins, index, visited)).toEqual([3, 2, 4, 5, 1, 0]);
  });

  it('visits a rectangle in the order of the radius query', () => {
    const veins = Array.from({ length: 400 }, (_, k) => vein({ world_x: (k % 20) * 13 - 130, world_z: Math.floor(k / 20) * 13 - 130 }));
    const index = veinIndexOf(veins, 512);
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
      vein({ world_x: Math.round((next() - 0.5) * 4300), world_z: Math.round((next() - 0.5) * 4300), ore_name: ores[k % 3], total_blocks: 5 + (k % 7), remaining_blocks: 5 + (k % 7), is_surface: k % 4 === 0 }),
    );
    const index = veinIndexOf(veins, 4096);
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

  it('is made once per answer, and not for an empty one', () => {
    const simulated = simulatedColumns([vein(), vein({ world_x: 300 })], 1024);
    const first = veinIndexFor(simulated);
    expect(first?.n).toBe(2);
    expect(veinIndexFor(simulated)).toBe(first);
    // Another answer over the same columns is another answer: its own index.
    expect(veinIndexFor({ ...simulated })).not.toBe(first);
    expect(veinIndexFor(simulatedColumns([], 1024))).toBeNull();
    expect(veinIndexFor(null)).toBeNull();
  });

  it('reads the columns in place, each vein as the row it was written from', () => {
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
    // A row's blocks as the index holds them: at most 65535.
    const wanted = inCellOrder(rows, 1024).rows.map((row) => ({ ...row, total_blocks: Math.min(65535, row.total_blocks), remaining_blocks: Math.min(65535, row.remaining_blocks) }));
    for (const width of [2, 4] as const) {
      const columns = simulatedColumns(rows, 1024, width).veins;
      const index = columnIndex(columns);
      // In place: the index's columns are the answer's own.
      expect(index.x.buffer, `width ${width}`).toBe(columns.x.buffer);
      expect(index.grid.start).toBe(columns.cellStart);
      expect([index.grid.x0, index.grid.z0, index.grid.size, index.grid.columns, index.grid.rows]).toEqual([-512, -512, 64, 16, 16]);
      // Ores in the order of their first row, with that row's drops.
      expect([index.oreNames, Array.from(index.oreMin), Array.from(index.oreMax)]).toEqual([['Iron', 'Gold', 'Ice'], [0, 1, 2], [3, 3, 3]]);
      expect(Array.from({ length: index.n }, (_, v) => simulatedVeinRow(index, v)), `width ${width}`).toEqual(wanted);
    }
  });
});
