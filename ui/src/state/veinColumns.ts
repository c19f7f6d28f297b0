// The simulated veins as the program's own page receives them: the rows of
// cmd_get_simulated_veins as columns of little-endian numbers beside one small
// JSON text, read in place. A whole world's 2-3 million veins are some 400 MB
// as JSON rows and 7 bytes a vein here. The native side sends them in the
// order of the map's cells with each cell's start, so the map draws from the
// columns as they are.
//
//   "QMVC", u32 version 3, u32 rows n, u32 world size, u32 width w (2 or 4), u32 m,
//   u32 cell metres, u32 grid columns g, u32 kind width k (1, 2 or 4);
//   m bytes of JSON: {"kinds": [...], "vein_summary", "world_seed", "stats", "elapsed_ms"};
//   u32 cell start[g * g + 1];
//   world_x[n], world_y[n], world_z[n] (signed, w bytes each);
//   kind * 2 + is_surface [n] (unsigned, k bytes each).

import type { SimulatedVeins, VeinColumns, VeinKind } from '../types/answers';
import { scheduler } from '../shared/scheduler';

const magic = 'QMVC';
const headerBytes = 36;

/** Gives the page its turn: a task of its own, from the page's scheduler. */
export function pageTurn(): Promise<void> {
  return scheduler.task();
}

type Members = Omit<SimulatedVeins, 'veins'> & { kinds: VeinKind[] };

function damaged(what: string): Error {
  return new Error(`the simulated veins arrived damaged: ${what}`);
}

/**
 * The header of a columns reply that holds only the answer's first part:
 * "<id> <bytes in all> <start>...", where each later part starts.
 */
export const heldHeader = 'X-Quillmoor-Columns';

/** Fetches the part of held answer `id` that starts at byte `from`. */
export type PartFetch = (id: string, from: number) => Promise<Response>;

/** A later part of a columns answer could not be read: the native side's text. */
export class PartFailure extends Error {}

/** The bytes of a columns answer as they arrived: part k holds the bytes from starts[k] on. */
export interface ColumnBytes {
  length: number;
  starts: number[];
  parts: ArrayBuffer[];
}

/** One buffer as the bytes of an answer. */
export function wholeBytes(buffer: ArrayBuffer): ColumnBytes {
  return { length: buffer.byteLength, starts: [0], parts: [buffer] };
}

/**
 * The bytes of a columns answer. A long one comes in parts, each column of
 * rows a part of its own: the reply holds the first (the header, the JSON
 * and the cell starts) and its header names the answer, its length and where
 * each later part starts. `fetchPart` reads them one after the other, and
 * the page has its turn after each: a second part in flight gained no time
 * (the web view's transfer is what takes it, not the round trip) and held
 * one more part twice over in the web process. The parts are kept as they come: the
 * columns are read from them in place, with no second copy of the answer
 * beside them. Sent whole, a real world's 20 MB reach the page in stretches
 * that hold the web view's main thread for 100 ms and more. A reply without
 * the header is the answer whole.
 */
export async function readColumnParts(response: Response, fetchPart: PartFetch, pause: () => Promise<void> = pageTurn): Promise<ColumnBytes> {
  const held = response.headers.get(heldHeader);
  const first = await response.arrayBuffer();
  if (held === null) return wholeBytes(first);
  const [id, length, ...later] = held.split(' ');
  const total = Number(length);
  const starts = [0, ...later.map(Number)];
  const sound =
    /^\d+$/.test(id ?? '') &&
    Number.isSafeInteger(total) &&
    starts.every((start, k) => Number.isSafeInteger(start) && start < total && (k === 0 || start > starts[k - 1])) &&
    (starts.length > 1 ? starts[1] === first.byteLength : total === first.byteLength);
  if (!sound) throw damaged('an unknown form');
  const parts: ArrayBuffer[] = [first];
  const read = async (k: number): Promise<ArrayBuffer> => {
    const reply = await fetchPart(id, starts[k]);
    if (!reply.ok) throw new PartFailure(await reply.text());
    const part = await reply.arrayBuffer();
    if (part.byteLength !== (starts[k + 1] ?? total) - starts[k]) throw damaged('the wrong length');
    return part;
  };
  for (let k = 1; k < starts.length; k += 1) {
    parts.push(await read(k));
    await pause();
  }
  return { length: total, starts, parts };
}

/**
 * `size` bytes from `from` of the answer as a buffer and an offset in it:
 * where they are when one part holds them all at an offset a value of
 * `align` bytes may start at, else copied out into a buffer of their own.
 */
function bytesAt(bytes: ColumnBytes, from: number, size: number, align = 1): { buffer: ArrayBuffer; offset: number } {
  const { starts, parts } = bytes;
  let k = starts.length - 1;
  while (k > 0 && starts[k] > from) k -= 1;
  const offset = from - starts[k];
  if (offset + size <= parts[k].byteLength && offset % align === 0) return { buffer: parts[k], offset };
  const copy = new Uint8Array(size);
  for (let at = 0; at < size; k += 1) {
    const begin = from + at - starts[k];
    const piece = new Uint8Array(parts[k], begin, Math.min(parts[k].byteLength - begin, size - at));
    copy.set(piece, at);
    at += piece.length;
  }
  return { buffer: copy.buffer, offset: 0 };
}

/** The answer in the columns of `bytes`; throws on a damaged answer. */
export function readVeinColumns(answer: ArrayBuffer | ColumnBytes): SimulatedVeins {
  const bytes = 'parts' in answer ? answer : wholeBytes(answer);
  if (bytes.length < headerBytes) throw damaged('too short');
  const top = bytesAt(bytes, 0, headerBytes);
  const head = new DataView(top.buffer, top.offset, headerBytes);
  const tag = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  if (tag !== magic || head.getUint32(4, true) !== 3) throw damaged('an unknown form');
  const n = head.getUint32(8, true);
  const worldSize = head.getUint32(12, true);
  const width = head.getUint32(16, true);
  const m = head.getUint32(20, true);
  const cellMeters = head.getUint32(24, true);
  const gridColumns = head.getUint32(28, true);
  const kindWidth = head.getUint32(32, true);
  if ((width !== 2 && width !== 4) || (kindWidth !== 1 && kindWidth !== 2 && kindWidth !== 4)) throw damaged('an unknown width');
  const cells = gridColumns * gridColumns;
  const at = headerBytes + m + 4 * (cells + 1);
  if (m % 4 !== 0 || bytes.length !== at + n * (3 * width + kindWidth)) throw damaged('the wrong length');
  const starts = bytesAt(bytes, headerBytes + m, 4 * (cells + 1), 4);
  const cellStart = new Uint32Array(starts.buffer, starts.offset, cells + 1);
  if (cellMeters === 0 || gridColumns === 0 || !startsAscend(cellStart, n)) throw damaged('cells out of order');
  const text = bytesAt(bytes, headerBytes, m);
  const members = JSON.parse(new TextDecoder().decode(new Uint8Array(text.buffer, text.offset, m))) as Members;
  const { kinds, ...rest } = members;
  const coordinates = (k: number) => {
    const { buffer, offset } = bytesAt(bytes, at + k * width * n, width * n, width);
    return width === 2 ? new Int16Array(buffer, offset, n) : new Int32Array(buffer, offset, n);
  };
  const kinded = bytesAt(bytes, at + 3 * width * n, kindWidth * n, kindWidth);
  const kindLayer =
    kindWidth === 1
      ? new Uint8Array(kinded.buffer, kinded.offset, n)
      : kindWidth === 2
        ? new Uint16Array(kinded.buffer, kinded.offset, n)
        : new Uint32Array(kinded.buffer, kinded.offset, n);
  const layered = 2 * kinds.length;
  for (let i = 0; i < n; i += 1) {
    if (!(kindLayer[i] < layered)) throw new Error(`simulated vein ${i} names vein type ${Math.floor(kindLayer[i] / 2)} of ${kinds.length}`);
  }
  const veins: VeinColumns = {
    length: n,
    x: coordinates(0),
    y: coordinates(1),
    z: coordinates(2),
    kindLayer,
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
