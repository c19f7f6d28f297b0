// The simulated veins as the program's own page receives them: the rows of
// cmd_get_simulated_veins as columns of little-endian numbers beside one small
// JSON text, read in place. A whole world's 2-3 million veins are some 400 MB
// as JSON rows and 9 bytes a vein here. The native side sends them in the
// order of the map's cells with each cell's start, so the map draws from the
// columns as they are.
//
//   "QMVC", u32 version 2, u32 rows n, u32 world size, u32 width w (2 or 4), u32 m,
//   u32 cell metres, u32 grid columns g;
//   m bytes of JSON: {"kinds": [...], "vein_summary", "world_seed", "stats", "elapsed_ms"};
//   u32 cell start[g * g + 1];
//   world_x[n], world_y[n], world_z[n] (signed), kind[n] (unsigned), each of w
//   bytes; u8 is_surface[n].

import type { SimulatedVeins, VeinColumns, VeinKind } from '../types/answers';
import { scheduler } from '../shared/scheduler';

const magic = 'QMVC';
const headerBytes = 32;

/** Gives the page its turn: a task of its own, from the page's scheduler. */
export function pageTurn(): Promise<void> {
  return scheduler.task();
}

type Members = Omit<SimulatedVeins, 'veins'> & { kinds: VeinKind[] };

function damaged(what: string): Error {
  return new Error(`the simulated veins arrived damaged: ${what}`);
}

/** The header of a columns reply that holds only the answer's first part: "<id> <bytes in all>". */
export const heldHeader = 'X-Quillmoor-Columns';

/** Fetches the part of held answer `id` that starts at byte `from`. */
export type PartFetch = (id: string, from: number) => Promise<Response>;

/** A later part of a columns answer could not be read: the native side's text. */
export class PartFailure extends Error {}

/**
 * The bytes of a columns answer. A long one comes in parts of a megabyte:
 * the reply holds the first, and its header names the answer and its
 * length, whose other parts `fetchPart` reads in turn, each copied to its
 * place in one buffer, the page given its turn between them. Sent whole, a
 * real world's 20 MB reach the page in stretches that hold the web view's
 * main thread for 100 ms and more. A reply without the header is the answer
 * whole.
 */
export async function readColumnParts(response: Response, fetchPart: PartFetch, pause: () => Promise<void> = pageTurn): Promise<ArrayBuffer> {
  const held = response.headers.get(heldHeader);
  const first = await response.arrayBuffer();
  if (held === null) return first;
  const [id, length] = held.split(' ');
  const total = Number(length);
  if (!/^\d+$/.test(id ?? '') || !Number.isSafeInteger(total) || total < first.byteLength) throw damaged('an unknown form');
  const whole = new Uint8Array(total);
  whole.set(new Uint8Array(first));
  let received = first.byteLength;
  while (received < total) {
    await pause();
    const reply = await fetchPart(id, received);
    if (!reply.ok) throw new PartFailure(await reply.text());
    const part = new Uint8Array(await reply.arrayBuffer());
    if (part.length === 0 || received + part.length > total) throw damaged('the wrong length');
    whole.set(part, received);
    received += part.length;
  }
  return whole.buffer;
}

/** The answer in the columns of `bytes`; throws on a damaged answer. */
export function readVeinColumns(bytes: ArrayBuffer): SimulatedVeins {
  if (bytes.byteLength < headerBytes) throw damaged('too short');
  const head = new DataView(bytes);
  const tag = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  if (tag !== magic || head.getUint32(4, true) !== 2) throw damaged('an unknown form');
  const n = head.getUint32(8, true);
  const worldSize = head.getUint32(12, true);
  const width = head.getUint32(16, true);
  const m = head.getUint32(20, true);
  const cellMeters = head.getUint32(24, true);
  const gridColumns = head.getUint32(28, true);
  if (width !== 2 && width !== 4) throw damaged('an unknown width');
  const cells = gridColumns * gridColumns;
  const at = headerBytes + m + 4 * (cells + 1);
  if (m % 4 !== 0 || bytes.byteLength !== at + n * (4 * width + 1)) throw damaged('the wrong length');
  const cellStart = new Uint32Array(bytes, headerBytes + m, cells + 1);
  if (cellMeters === 0 || gridColumns === 0 || !startsAscend(cellStart, n)) throw damaged('cells out of order');
  const members = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, headerBytes, m))) as Members;
  const { kinds, ...rest } = members;
  const coordinates = (column: number) =>
    width === 2 ? new Int16Array(bytes, at + column * 2 * n, n) : new Int32Array(bytes, at + column * 4 * n, n);
  const kind = width === 2 ? new Uint16Array(bytes, at + 6 * n, n) : new Uint32Array(bytes, at + 12 * n, n);
  for (let i = 0; i < n; i += 1) {
    if (!(kind[i] < kinds.length)) throw new Error(`simulated vein ${i} names vein type ${kind[i]} of ${kinds.length}`);
  }
  const veins: VeinColumns = {
    length: n,
    x: coordinates(0),
    y: coordinates(1),
    z: coordinates(2),
    kind,
    isSurface: new Uint8Array(bytes, at + 4 * width * n, n),
    kinds,
    worldSize,
    cellMeters,
    gridColumns,
    cellStart,
  };
  return { veins, ...rest };
}

/** Do the cell starts run from 0 up to `n` without going back? */
function startsAscend(start: Uint32Array, n: number): boolean {
  if (start[0] !== 0 || start[start.length - 1] !== n) return false;
  for (let c = 1; c < start.length; c += 1) if (start[c] < start[c - 1]) return false;
  return true;
}
