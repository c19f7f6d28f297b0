// The stress world of the map benchmark, generated in the page: a 4096 m
// world's height grid, a region texture, simulated and recorded veins, a base
// of structures and one player. The same sizes give the same data every run.

import { CellSort } from '../../src/map/cellGrid';
import type { DeepMinerRegion, SimulatedVeins, TerrainSnapshot, VeinColumns, VeinKind, VeinRow, WorldOverlay } from '../../src/types/answers';

export interface StressSizes {
  /** Cells per edge of the height grid over the 4096 m world. */
  grid: number;
  simulated: number;
  touched: number;
  structures: number;
}

export const fullSizes: StressSizes = { grid: 512, simulated: 50_000, touched: 1_500, structures: 30_000 };
export const smokeSizes: StressSizes = { grid: 64, simulated: 2_000, touched: 100, structures: 1_000 };
/** The simulated veins the game's own rules place on a 4096 m world (Mars). */
export const gameSizes: StressSizes = { ...fullSizes, simulated: 2_347_259 };
/** The full height grid with no markers: the terrain's own cost. */
export const terrainSizes: StressSizes = { ...fullSizes, simulated: 0, touched: 0, structures: 0 };

/**
 * Fewer simulated veins than this are drawn as rows of many sizes and sent as
 * columns, rows alike sharing a kind; more are drawn straight into columns, of
 * two sizes per ore.
 */
const manyKindsUpTo = 100_000;

const worldSize = 4096;
/** Where the base and its player stand. */
export const base = { x: 140, y: 120, z: -60 };

/** A small deterministic generator (mulberry32). */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ores = ['Iron', 'Copper', 'Gold', 'Silver', 'Coal', 'Nickel', 'Lead', 'Silicon', 'Uranium', 'Cobalt', 'Ice', 'Oxite'];

const regions: DeepMinerRegion[] = [
  { id: 'r0', display_name: 'Ferrous Plains', r: 200, g: 60, b: 60 },
  { id: 'r1', display_name: 'Copper Ridge', r: 220, g: 140, b: 60 },
  { id: 'r2', display_name: 'Silver Flats', r: 180, g: 180, b: 220 },
  { id: 'r3', display_name: 'Gold Basin', r: 230, g: 200, b: 40 },
  { id: 'r4', display_name: 'Ice Fields', r: 120, g: 200, b: 240 },
  { id: 'r5', display_name: 'Dark Hollows', r: 90, g: 70, b: 140 },
];

/** A 256² region texture as PNG base64: each pixel the colour of its nearest seed. */
function regionTexture(next: () => number): string {
  const size = 256;
  const seeds = regions.map(() => [next() * size, next() * size]);
  const canvas = Object.assign(document.createElement('canvas'), { width: size, height: size });
  const context = canvas.getContext('2d')!;
  const image = context.createImageData(size, size);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      let best = 0;
      let bestD = Infinity;
      seeds.forEach(([sx, sy], k) => {
        const d = (sx - x) ** 2 + (sy - y) ** 2;
        if (d < bestD) [best, bestD] = [k, d];
      });
      const o = (y * size + x) * 4;
      image.data.set([regions[best].r, regions[best].g, regions[best].b, 255], o);
    }
  }
  context.putImageData(image, 0, 0);
  return canvas.toDataURL('image/png').slice('data:image/png;base64,'.length);
}

function heightAt(x: number, z: number, next: () => number): number {
  return Math.round(100 + 60 * Math.sin(x / 310) * Math.cos(z / 420) + 25 * Math.sin((x + z) / 130) + 8 * Math.sin(z / 37) + next() * 3);
}

export interface StressWorld {
  snapshot: TerrainSnapshot;
  overlay: WorldOverlay;
  simulated: SimulatedVeins;
}

/** The cells the native side orders the columns in. */
const cellMeters = 64;

/** Veins drawn in any order, as columns before they are put in cell order. */
interface DrawnVeins {
  x: Int32Array;
  y: Int32Array;
  z: Int32Array;
  kindLayer: Uint32Array;
}

/** `drawn` of `kinds` as the native side sends them: in the order of their cells, with each cell's start. */
function inCellOrder(drawn: DrawnVeins, kinds: VeinKind[]): VeinColumns {
  const n = drawn.x.length;
  const gridColumns = Math.ceil(worldSize / cellMeters);
  const sort = new CellSort({ x0: -worldSize / 2, z0: -worldSize / 2, size: cellMeters, columns: gridColumns, rows: gridColumns }, n);
  for (let i = 0; i < n; i += 1) sort.count(drawn.x[i], drawn.z[i]);
  for (let i = 0; i < n; i += 1) sort.place(i);
  const { entries, start } = sort.grid;
  const ordered = <T extends Int32Array | Uint32Array>(column: T): T => column.map((_, k) => column[entries[k]]) as T;
  return {
    length: n,
    x: ordered(drawn.x),
    y: ordered(drawn.y),
    z: ordered(drawn.z),
    kindLayer: ordered(drawn.kindLayer),
    kinds,
    worldSize,
    cellMeters,
    gridColumns,
    cellStart: start,
  };
}

/** `n` simulated veins as columns over the whole world, of a few sizes per ore. */
function simulatedColumns(n: number, next: () => number): VeinColumns {
  const kinds: VeinKind[] = ores.flatMap((ore_name, k) => [
    { ore_name, max_size: 12 + k, min_drop: 1, max_drop: 3 },
    { ore_name, max_size: 40 + 3 * k, min_drop: 2, max_drop: 5 },
  ]);
  const drawn = { x: new Int32Array(n), y: new Int32Array(n), z: new Int32Array(n), kindLayer: new Uint32Array(n) };
  for (let i = 0; i < n; i += 1) {
    drawn.x[i] = Math.round((next() - 0.5) * worldSize);
    drawn.y[i] = Math.round(next() * 200);
    drawn.z[i] = Math.round((next() - 0.5) * worldSize);
    drawn.kindLayer[i] = Math.floor(next() * kinds.length) * 2 + (next() < 0.1 ? 1 : 0);
  }
  return inCellOrder(drawn, kinds);
}

/** Rows of never mined veins as columns: rows alike in all but their place share a kind, in the order of their first row. */
function columnsOfRows(rows: readonly VeinRow[]): VeinColumns {
  const n = rows.length;
  const kinds: VeinKind[] = [];
  const kindOf = new Map<string, number>();
  const drawn = { x: new Int32Array(n), y: new Int32Array(n), z: new Int32Array(n), kindLayer: new Uint32Array(n) };
  rows.forEach((row, i) => {
    const key = `${row.ore_name}\u0000${row.total_blocks}\u0000${row.min_drop}\u0000${row.max_drop}`;
    let k = kindOf.get(key);
    if (k === undefined) {
      k = kinds.length;
      kindOf.set(key, k);
      kinds.push({ ore_name: row.ore_name, max_size: row.total_blocks, min_drop: row.min_drop, max_drop: row.max_drop });
    }
    drawn.x[i] = row.world_x;
    drawn.y[i] = row.world_y;
    drawn.z[i] = row.world_z;
    drawn.kindLayer[i] = k * 2 + (row.is_surface ? 1 : 0);
  });
  return inCellOrder(drawn, kinds);
}

export function stressWorld(sizes: StressSizes): StressWorld {
  const next = random(20240611);
  const cell = worldSize / sizes.grid;
  const heights: number[] = new Array(sizes.grid * sizes.grid);
  let minY = Infinity;
  let maxY = -Infinity;
  for (let r = 0; r < sizes.grid; r += 1) {
    for (let c = 0; c < sizes.grid; c += 1) {
      const h = heightAt(-worldSize / 2 + c * cell, -worldSize / 2 + r * cell, next);
      heights[r * sizes.grid + c] = h;
      minY = Math.min(minY, h);
      maxY = Math.max(maxY, h);
    }
  }
  const snapshot: TerrainSnapshot = {
    world_name: 'Stress',
    world_size: worldSize,
    heightmap: {
      world_origin_x: -worldSize / 2,
      world_origin_z: -worldSize / 2,
      width: sizes.grid,
      height: sizes.grid,
      cell_meters: cell,
      min_y: minY,
      max_y: maxY,
      heights,
    },
    deep_miner_regions: { pixel_width: 256, pixel_height: 256, png_base64: regionTexture(next), regions },
  };

  const veinRow = (x: number, z: number, touched: boolean): VeinRow => {
    const ore = ores[Math.floor(next() * ores.length)];
    const total = 10 + Math.floor(next() * 290);
    const minDrop = 1 + Math.floor(next() * 3);
    return {
      world_x: Math.round(x),
      world_y: Math.round(40 + next() * 80),
      world_z: Math.round(z),
      ore_name: ore,
      is_surface: next() < 0.4,
      is_touched: touched,
      total_blocks: total,
      remaining_blocks: touched ? Math.floor(next() * (total + 1)) : total,
      min_drop: minDrop,
      max_drop: minDrop + Math.floor(next() * 4),
    };
  };
  const simulatedVeins =
    sizes.simulated < manyKindsUpTo
      ? columnsOfRows(Array.from({ length: sizes.simulated }, () => veinRow((next() - 0.5) * worldSize, (next() - 0.5) * worldSize, false)))
      : simulatedColumns(sizes.simulated, next);
  // Recorded veins lie where the player mined: around the base.
  const touched = Array.from({ length: sizes.touched }, () => {
    const angle = next() * Math.PI * 2;
    const distance = Math.sqrt(next()) * 900;
    return veinRow(base.x + Math.cos(angle) * distance, base.z + Math.sin(angle) * distance, true);
  });
  const structures = Array.from({ length: sizes.structures }, (_, k) => {
    const angle = next() * Math.PI * 2;
    const distance = Math.sqrt(next()) * 260;
    const frame = next() < 0.2;
    return {
      reference_id: String(100000 + k),
      prefab: frame ? 'StructureFrame' : 'StructureWallSmallPanel',
      x: base.x + Math.cos(angle) * distance,
      y: base.y,
      z: base.z + Math.sin(angle) * distance,
      is_frame: frame,
    };
  });
  return {
    snapshot,
    overlay: {
      save_has_terrain: true,
      veins: touched,
      structures,
      players: [{ reference_id: '1', custom_name: 'Stress', x: base.x, y: base.y, z: base.z, state: 'Alive' }],
      vein_summary: [],
    },
    simulated: {
      veins: simulatedVeins,
      vein_summary: [],
      world_seed: 1,
      stats: {
        clusters_scanned: 0,
        clusters_accepted: 0,
        candidates_generated: 0,
        candidates_rejected_by_density: 0,
        candidates_rejected_by_dedup: 0,
        veins_accepted: simulatedVeins.length,
      },
      elapsed_ms: 0,
    },
  };
}
