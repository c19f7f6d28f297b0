// The simulated veins as the page receives them, for the page's tests: the
// columns form written from rows as the native side writes it (in the order
// of 64 m cells, with each cell's start) and read back by the page's own
// decoder.

import { columnIndex, type VeinIndex } from '../map/ores/veinIndex';
import { readVeinColumns } from '../state/veinColumns';
import type { SimulatedVeins, VeinColumns, VeinKind, VeinRow } from '../types/answers';

const cellMeters = 64;

/** The JSON answer of `cmd_get_simulated_veins`, its veins as rows. */
export type SimulatedRows = Omit<SimulatedVeins, 'veins'> & { veins: VeinRow[] };

/** A simulated-veins answer holding `veins` as rows, its counters as the native side writes them. */
export function simulatedAnswer(veins: VeinRow[]): SimulatedRows {
  const stats = {
    clusters_scanned: 0,
    clusters_accepted: 0,
    candidates_generated: 0,
    candidates_rejected_by_density: 0,
    candidates_rejected_by_dedup: 0,
    veins_accepted: veins.length,
  };
  return { veins, vein_summary: [], world_seed: 0, stats, elapsed_ms: 0 };
}

/**
 * Throws for a row the columns cannot carry: they hold whole metres in
 * `width` bytes, and one size per kind for veins never mined. A test that
 * wrote such a row would otherwise check a vein other than the one it meant.
 */
function checkCarried(row: VeinRow, i: number, width: 2 | 4): void {
  const limit = width === 2 ? 32768 : 2 ** 31;
  for (const value of [row.world_x, row.world_y, row.world_z]) {
    if (!Number.isInteger(value) || value < -limit || value >= limit) throw new Error(`vein ${i}: ${value} is no coordinate of ${width} bytes`);
  }
  if (row.is_touched || row.remaining_blocks !== row.total_blocks) throw new Error(`vein ${i}: a simulated vein is never mined`);
}

/** The rows in the order of their cells over a `worldSize` world, each cell's own in their order, and the cell starts. */
export function inCellOrder(rows: readonly VeinRow[], worldSize: number): { rows: VeinRow[]; start: Uint32Array; columns: number } {
  const columns = Math.max(1, Math.ceil(worldSize / cellMeters));
  const axis = (v: number) => Math.min(columns - 1, Math.max(0, Math.trunc((v + worldSize / 2) / cellMeters)));
  const cellOf = (row: VeinRow) => axis(row.world_z) * columns + axis(row.world_x);
  const ordered = rows.map((row, i) => ({ row, i, cell: cellOf(row) })).sort((a, b) => a.cell - b.cell || a.i - b.i);
  const start = new Uint32Array(columns * columns + 1);
  for (const { cell } of ordered) start[cell + 1] += 1;
  for (let c = 1; c < start.length; c += 1) start[c] += start[c - 1];
  return { rows: ordered.map((entry) => entry.row), start, columns };
}

/**
 * The answer's columns; `width` 2 or 4 bytes a coordinate and `kindWidth` 1,
 * 2 or 4 bytes a kind and layer, as the native side picks them.
 */
export function veinColumnsBytes(
  answer: SimulatedRows,
  worldSize: number,
  width: 2 | 4 = 2,
  kindWidth: 1 | 2 | 4 = 1,
): ArrayBuffer {
  // Kinds in the order of their first row, as the native side makes them.
  const kinds: VeinKind[] = [];
  const kindOf = new Map<string, number>();
  const kindOfRow = (row: VeinRow) => {
    const key = JSON.stringify([row.ore_name, row.total_blocks, row.min_drop, row.max_drop]);
    let k = kindOf.get(key);
    if (k === undefined) {
      k = kinds.length;
      kindOf.set(key, k);
      kinds.push({ ore_name: row.ore_name, max_size: row.total_blocks, min_drop: row.min_drop, max_drop: row.max_drop });
    }
    return k;
  };
  answer.veins.forEach((row, i) => checkCarried(row, i, width));
  answer.veins.forEach(kindOfRow);
  const { rows, start, columns } = inCellOrder(answer.veins, worldSize);
  const { veins: _rows, ...rest } = answer;
  let members = new TextEncoder().encode(JSON.stringify({ kinds, ...rest }));
  const padded = new Uint8Array(Math.ceil(members.length / 4) * 4).fill(32);
  padded.set(members);
  members = padded;
  const n = rows.length;
  const starts = 4 * start.length;
  const bytes = new ArrayBuffer(36 + members.length + starts + (3 * width + kindWidth) * n);
  const view = new DataView(bytes);
  'QMVC'.split('').forEach((c, i) => view.setUint8(i, c.charCodeAt(0)));
  [3, n, worldSize, width, members.length, cellMeters, columns, kindWidth].forEach((value, i) => view.setUint32(4 + 4 * i, value, true));
  new Uint8Array(bytes, 36, members.length).set(members);
  start.forEach((value, c) => view.setUint32(36 + members.length + 4 * c, value, true));
  const at = 36 + members.length + starts;
  const signed = (offset: number, value: number) =>
    width === 2 ? view.setInt16(offset, value, true) : view.setInt32(offset, value, true);
  rows.forEach((row, i) => {
    signed(at + width * i, row.world_x);
    signed(at + width * (n + i), row.world_y);
    signed(at + width * (2 * n + i), row.world_z);
    const kindLayer = kindOfRow(row) * 2 + (row.is_surface ? 1 : 0);
    const place = at + 3 * width * n + kindWidth * i;
    if (kindWidth === 1) view.setUint8(place, kindLayer);
    else if (kindWidth === 2) view.setUint16(place, kindLayer, true);
    else view.setUint32(place, kindLayer, true);
  });
  return bytes;
}

/** Row i of decoded columns, as the JSON answer gives it. */
export function columnsRow(columns: VeinColumns, i: number): VeinRow {
  const kind = columns.kinds[columns.kindLayer[i] >>> 1];
  return {
    world_x: columns.x[i],
    world_y: columns.y[i],
    world_z: columns.z[i],
    ore_name: kind.ore_name,
    is_surface: (columns.kindLayer[i] & 1) === 1,
    is_touched: false,
    total_blocks: kind.max_size,
    remaining_blocks: kind.max_size,
    min_drop: kind.min_drop,
    max_drop: kind.max_drop,
  };
}

/** The simulated veins `rows` over a `worldSize` world as the page receives them: columns. */
export function simulatedColumns(rows: VeinRow[], worldSize: number, width: 2 | 4 = 2): SimulatedVeins {
  return readVeinColumns(veinColumnsBytes(simulatedAnswer(rows), worldSize, width));
}

/** The page's index of the simulated veins `rows` over a `worldSize` world, read from their columns. */
export function veinIndexOf(rows: VeinRow[], worldSize: number, width: 2 | 4 = 2): VeinIndex {
  return columnIndex(simulatedColumns(rows, worldSize, width).veins);
}
