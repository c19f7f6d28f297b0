// The columns form of the simulated veins, written from rows as the native
// side writes it, for the page's decoding tests.

import type { SimulatedVeins, VeinKind, VeinRow } from '../types/answers';

export function veinColumnsBytes(answer: SimulatedVeins & { veins: VeinRow[] }, worldSize: number): ArrayBuffer {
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
  const bytes = new ArrayBuffer(20 + members.length + 17 * n);
  const view = new DataView(bytes);
  'QMVC'.split('').forEach((c, i) => view.setUint8(i, c.charCodeAt(0)));
  view.setUint32(4, 1, true);
  view.setUint32(8, n, true);
  view.setUint32(12, worldSize, true);
  view.setUint32(16, members.length, true);
  new Uint8Array(bytes, 20, members.length).set(members);
  const at = 20 + members.length;
  rows.forEach((row, i) => {
    view.setInt32(at + 4 * i, row.world_x, true);
    view.setInt32(at + 4 * n + 4 * i, row.world_y, true);
    view.setInt32(at + 8 * n + 4 * i, row.world_z, true);
    view.setUint32(at + 12 * n + 4 * i, kind[i], true);
    view.setUint8(at + 16 * n + i, row.is_surface ? 1 : 0);
  });
  return bytes;
}
