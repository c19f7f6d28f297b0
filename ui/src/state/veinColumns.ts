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

/** Lets `buffer` go at once: detached, its bytes are freed now rather than at a later collection. */
function release(buffer: ArrayBuffer): void {
  (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

/**
 * The bytes of a columns answer, in one buffer. A long one comes in parts of
 * a megabyte or so: the reply holds the first (the header, the JSON and the
 * cell starts) and its header names the answer, its length and where each
 * later part starts. `fetchPart` reads them one after the other, and the
 * page has its turn after each; each is copied to its place and let go at
 * once. The web view holds a part it receives twice over until it is freed:
 * at the map's first drawing, parts of whole columns (5 MB each) kept as they
 * came held 5 MB more of the web process, and parts left to the collector
 * 15 MB more.
 * Sent whole, a real world's 16 MB reach the page in stretches that hold the
 * web view's main thread for 100 ms and more. A reply without the header is
 * the answer whole.
 */
export async function readColumnParts(response: Response, fetchPart: PartFetch, pause: () => Promise<void> = pageTurn): Promise<ArrayBuffer> {
  const held = response.headers.get(heldHeader);
  const first = await response.arrayBuffer();
  if (held === null) return first;
  const [id, length, ...later] = held.split(' ');
  const total = Number(length);
  const starts = [0, ...later.map(Number)];
  const sound =
    /^\d+$/.test(id ?? '') &&
    Number.isSafeInteger(total) &&
    starts.every((start, k) => Number.isSafeInteger(start) && start < total && (k === 0 || start > starts[k - 1])) &&
    (starts.length > 1 ? starts[1] === first.byteLength : total === first.byteLength);
  if (!sound) throw damaged('an unknown form');
  if (starts.length === 1) return first;
  const whole = new Uint8Array(total);
  whole.set(new Uint8Array(first));
  release(first);
  for (let k = 1; k < starts.length; k += 1) {
    const reply = await fetchPart(id, starts[k]);
    if (!reply.ok) throw new PartFailure(await reply.text());
    const part = await reply.arrayBuffer();
    if (part.byteLength !== (starts[k + 1] ?? total) - starts[k]) throw damaged('the wrong length');
    whole.set(new Uint8Array(part), starts[k]);
    release(part);
    await pause();
  }
  return whole.buffer;
}

/** The answer in the columns of `bytes`; throws on a damaged answer. */
export function readVeinColumns(bytes: ArrayBuffer): SimulatedVeins {
  if (bytes.byteLength < headerBytes) throw damaged('too short');
  const head = new DataView(bytes, 0, headerBytes);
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
  if (m % 4 !== 0 || bytes.byteLength !== at + n * (3 * width + kindWidth)) throw damaged('the wrong length');
  const cellStart = new Uint32Array(bytes, headerBytes + m, cells + 1);
  if (cellMeters === 0 || gridColumns === 0 || !startsAscend(cellStart, n)) throw damaged('cells out of order');
  const members = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, headerBytes, m))) as Members;
  const { kinds, ...rest } = members;
  // The columns start on a 4-byte boundary, so each is read in place but
  // 4-byte kinds after an odd count of 2-byte coordinates: those are read
  // from a copy of their own.
  const coordinates = (k: number) =>
    width === 2 ? new Int16Array(bytes, at + k * width * n, n) : new Int32Array(bytes, at + k * width * n, n);
  const kindsAt = at + 3 * width * n;
  const kindLayer =
    kindWidth === 1
      ? new Uint8Array(bytes, kindsAt, n)
      : kindWidth === 2
        ? new Uint16Array(bytes, kindsAt, n)
        : kindsAt % 4 === 0
          ? new Uint32Array(bytes, kindsAt, n)
          : new Uint32Array(bytes.slice(kindsAt, kindsAt + 4 * n));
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
