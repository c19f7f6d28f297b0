// The columns form of the simulated veins, written from rows as the native
// side writes it (in the order of 64 m cells, with each cell's start), for the
// page's decoding tests.

import type { SimulatedVeins, VeinColumns, VeinKind, VeinRow } from '../types/answers';

const cellMeters = 64;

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

/** The answer's columns; `width` 2 or 4 bytes a value, as the native side picks it. */
export function veinColumnsBytes(answer: SimulatedVeins & { veins: VeinRow[] }, worldSize: number, width: 2 | 4 = 2): ArrayBuffer {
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
  answer.veins.forEach(kindOfRow);
  const { rows, start, columns } = inCellOrder(answer.veins, worldSize);
  const { veins: _rows, ...rest } = answer;
  let members = new TextEncoder().encode(JSON.stringify({ kinds, ...rest }));
  const padded = new Uint8Array(Math.ceil(members.length / 4) * 4).fill(32);
  padded.set(members);
  members = padded;
  const n = rows.length;
  const starts = 4 * start.length;
  const bytes = new ArrayBuffer(32 + members.length + starts + (4 * width + 1) * n);
  const view = new DataView(bytes);
  'QMVC'.split('').forEach((c, i) => view.setUint8(i, c.charCodeAt(0)));
  [2, n, worldSize, width, members.length, cellMeters, columns].forEach((value, i) => view.setUint32(4 + 4 * i, value, true));
  new Uint8Array(bytes, 32, members.length).set(members);
  start.forEach((value, c) => view.setUint32(32 + members.length + 4 * c, value, true));
  const at = 32 + members.length + starts;
  const signed = (offset: number, value: number) =>
    width === 2 ? view.setInt16(offset, value, true) : view.setInt32(offset, value, true);
  rows.forEach((row, i) => {
    signed(at + width * i, row.world_x);
    signed(at + width * (n + i), row.world_y);
    signed(at + width * (2 * n + i), row.world_z);
    if (width === 2) view.setUint16(at + width * (3 * n + i), kindOfRow(row), true);
    else view.setUint32(at + width * (3 * n + i), kindOfRow(row), true);
    view.setUint8(at + 4 * width * n + i, row.is_surface ? 1 : 0);
  });
  return bytes;
}

/** Row i of decoded columns, as the JSON answer gives it. */
export function columnsRow(columns: VeinColumns, i: number): VeinRow {
  const kind = columns.kinds[columns.kind[i]];
  return {
    world_x: columns.x[i],
    world_y: columns.y[i],
    world_z: columns.z[i],
    ore_name: kind.ore_name,
    is_surface: columns.isSurface[i] === 1,
    is_touched: false,
    total_blocks: kind.max_size,
    remaining_blocks: kind.max_size,
    min_drop: kind.min_drop,
    max_drop: kind.max_drop,
  };
}
