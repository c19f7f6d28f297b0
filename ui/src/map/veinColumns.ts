// The simulated veins as the program's own page receives them: the rows of
// cmd_get_simulated_veins as columns of little-endian numbers beside one small
// JSON text, read in place. A whole world's 2-3 million veins are some 400 MB
// as JSON rows and 9 bytes a vein here. The vein index is built on arrival,
// slice by slice, so the page stays responsive meanwhile.
//
//   "QMVC", u32 version 1, u32 rows n, u32 world size, u32 width w (2 or 4), u32 m;
//   m bytes of JSON: {"kinds": [...], "vein_summary", "world_seed", "stats", "elapsed_ms"};
//   world_x[n], world_y[n], world_z[n] (signed), kind[n] (unsigned), each of w
//   bytes; u8 is_surface[n].

import type { SimulatedVeins, VeinColumns, VeinKind, VeinRow } from '../types/answers';
import { buildColumnIndexInSlices } from './veins';

const magic = 'QMVC';
const headerBytes = 24;

/** The commands whose answers the page fetches as columns. */
export const columnCommands: ReadonlySet<string> = new Set(['cmd_get_simulated_veins']);

/** Gives the page its turn: a task of its own, without the 4 ms floor of nested timers. */
export function pageTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

type Members = Omit<SimulatedVeins, 'veins'> & { kinds: VeinKind[] };

/** The length of the whole answer by its head, or null when the head is not one of a known form. */
function answerLength(head: DataView): number | null {
  const tag = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  if (tag !== magic || head.getUint32(4, true) !== 1) return null;
  const width = head.getUint32(16, true);
  if (width !== 2 && width !== 4) return null;
  return headerBytes + head.getUint32(20, true) + head.getUint32(8, true) * (4 * width + 1);
}

/** Milliseconds of reading the body between two turns of the page. */
const readBudget = 8;
/** Bytes copied from a piece of the body in one turn. */
const copySlice = 1 << 20;

/** `parts` end to end in one buffer. */
function joined(parts: readonly Uint8Array[]): ArrayBuffer {
  const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes.buffer;
}

/**
 * The body of a columns answer, each piece copied as it arrives into one
 * buffer of the length the answer's head gives. Read whole instead, the
 * 20 MB of a real world's veins are copied once more after the last piece,
 * in one stretch of 60-100 ms on the page's main thread. A body longer or
 * shorter than its head says, or with a head of no known form, comes back
 * as it arrived, for `readVeinColumns` to refuse.
 */
export async function readColumnsBody(response: Response, pause: () => Promise<void> = pageTurn): Promise<ArrayBuffer> {
  if (response.body === null) return response.arrayBuffer();
  const reader = response.body.getReader();
  // Pieces that have all arrived are read without a task between them: the
  // page gets its turn every few milliseconds of copying.
  let turn = performance.now();
  // The pieces until the head is whole (or its length is known to be no help).
  const early: Uint8Array[] = [];
  let received = 0;
  let whole: Uint8Array<ArrayBuffer> | null = null;
  let beyond: Uint8Array[] | null = null;
  for (;;) {
    if (performance.now() - turn > readBudget) {
      await pause();
      turn = performance.now();
    }
    const { done, value } = await reader.read();
    if (done) break;
    if (whole === null && beyond === null) {
      early.push(value);
      received += value.length;
      if (received < headerBytes) continue;
      const head = joined(early);
      const length = answerLength(new DataView(head));
      if (length === null || length < received) {
        beyond = [new Uint8Array(head)];
      } else {
        whole = new Uint8Array(length);
        whole.set(new Uint8Array(head));
      }
      early.length = 0;
      continue;
    }
    if (whole !== null && received + value.length <= whole.length) {
      // A piece read late holds all that came meanwhile, megabytes of it:
      // copied a slice a turn, as the first writes to the buffer's pages cost.
      for (let from = 0; from < value.length; from += copySlice) {
        if (from > 0) await pause();
        whole.set(value.subarray(from, from + copySlice), received + from);
      }
      received += value.length;
      turn = performance.now();
      continue;
    }
    // Longer than its head says: what arrived so far and the rest, as they came.
    if (beyond === null) beyond = [whole!.subarray(0, received)];
    whole = null;
    beyond.push(value);
    received += value.length;
  }
  if (beyond !== null) return joined(beyond);
  if (whole === null) return joined(early);
  return received === whole.length ? whole.buffer : whole.buffer.slice(0, received);
}

/** The answer in the columns of `bytes`, its index not yet built; throws on a damaged answer. */
export function readVeinColumns(bytes: ArrayBuffer): SimulatedVeins {
  const damaged = (what: string) => new Error(`the simulated veins arrived damaged: ${what}`);
  if (bytes.byteLength < headerBytes) throw damaged('too short');
  const head = new DataView(bytes);
  const tag = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  if (tag !== magic || head.getUint32(4, true) !== 1) throw damaged('an unknown form');
  const n = head.getUint32(8, true);
  const worldSize = head.getUint32(12, true);
  const width = head.getUint32(16, true);
  const m = head.getUint32(20, true);
  const at = headerBytes + m;
  if (width !== 2 && width !== 4) throw damaged('an unknown width');
  if (m % 4 !== 0 || bytes.byteLength !== at + n * (4 * width + 1)) throw damaged('the wrong length');
  const members = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, headerBytes, m))) as Members;
  const { kinds, ...rest } = members;
  const coordinates = (column: number) =>
    width === 2 ? new Int16Array(bytes, at + column * 2 * n, n) : new Int32Array(bytes, at + column * 4 * n, n);
  const veins: VeinColumns = {
    length: n,
    x: coordinates(0),
    y: coordinates(1),
    z: coordinates(2),
    kind: width === 2 ? new Uint16Array(bytes, at + 6 * n, n) : new Uint32Array(bytes, at + 12 * n, n),
    isSurface: new Uint8Array(bytes, at + 4 * width * n, n),
    kinds,
    worldSize,
    index: null,
  };
  return { veins, ...rest };
}

/** The answer in the columns of `bytes` with its vein index built, the page given its turn between slices. */
export async function decodeVeinColumns(
  bytes: ArrayBuffer,
  pause: () => Promise<void> = pageTurn,
  rowsPerSlice?: number,
): Promise<SimulatedVeins> {
  const answer = readVeinColumns(bytes);
  const veins = answer.veins as VeinColumns;
  if (veins.length > 0) veins.index = await buildColumnIndexInSlices(veins, veins.worldSize, pause, rowsPerSlice);
  return answer;
}

/** Row i of the columns, as the JSON answer gives it. */
export function columnRow(columns: VeinColumns, i: number): VeinRow {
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
