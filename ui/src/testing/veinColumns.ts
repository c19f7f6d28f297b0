// The columns form of the simulated veins, written from rows as the native
// side writes it, for the page's decoding tests.

import type { SimulatedVeins, VeinKind, VeinRow } from '../types/answers';

/** The answer's columns; `width` 2 or 4 bytes a value, as the native side picks it. */
export function veinColumnsBytes(answer: SimulatedVeins & { veins: VeinRow[] }, worldSize: number, width: 2 | 4 = 2): ArrayBuffer {
  const rows = answer.veins;
  const kinds: VeinKind[] = [];
  const kindOf = new Map<string, number>();
  const kind = rows.map((row) => {
    const key = JSON.stringify([row.ore_name, row.total_blocks, row.min_drop, row.max_drop]);
    let k = kindOf.get(key);
    if (k === undefined) {
      k = kinds.length;
      kindOf.set(key, k);
      kinds.push({ ore_name: row.ore_name, max_size: row.total_blocks, min_drop: row.min_drop, max_drop: row.max_drop });
    }
    return k;
  });
  const { veins: _rows, ...rest } = answer;
  let members = new TextEncoder().encode(JSON.stringify({ kinds, ...rest }));
  const padded = new Uint8Array(Math.ceil(members.length / 4) * 4).fill(32);
  padded.set(members);
  members = padded;
  const n = rows.length;
  const bytes = new ArrayBuffer(24 + members.length + (4 * width + 1) * n);
  const view = new DataView(bytes);
  'QMVC'.split('').forEach((c, i) => view.setUint8(i, c.charCodeAt(0)));
  view.setUint32(4, 1, true);
  view.setUint32(8, n, true);
  view.setUint32(12, worldSize, true);
  view.setUint32(16, width, true);
  view.setUint32(20, members.length, true);
  new Uint8Array(bytes, 24, members.length).set(members);
  const at = 24 + members.length;
  const signed = (offset: number, value: number) =>
    width === 2 ? view.setInt16(offset, value, true) : view.setInt32(offset, value, true);
  rows.forEach((row, i) => {
    signed(at + width * i, row.world_x);
    signed(at + width * (n + i), row.world_y);
    signed(at + width * (2 * n + i), row.world_z);
    if (width === 2) view.setUint16(at + width * (3 * n + i), kind[i], true);
    else view.setUint32(at + width * (3 * n + i), kind[i], true);
    view.setUint8(at + 4 * width * n + i, row.is_surface ? 1 : 0);
  });
  return bytes;
}
