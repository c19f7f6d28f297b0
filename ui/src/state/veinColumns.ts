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

/** What the header of a columns answer says. */
interface Layout {
  n: number;
  worldSize: number;
  width: 2 | 4;
  m: number;
  cellMeters: number;
  gridColumns: number;
  kindWidth: 1 | 2 | 4;
  /** The length of each piece in the answer's order: the head (header, JSON, cell starts), x, y, z and the kinds. */
  pieces: number[];
  /** Where each piece starts in the answer. */
  starts: number[];
  total: number;
}

/** The layout the header at the start of `bytes` gives; throws on a damaged header. */
function layoutOf(bytes: Uint8Array): Layout {
  if (bytes.length < headerBytes) throw damaged('too short');
  const head = new DataView(bytes.buffer, bytes.byteOffset, headerBytes);
  const tag = String.fromCharCode(head.getUint8(0), head.getUint8(1), head.getUint8(2), head.getUint8(3));
  if (tag !== magic || head.getUint32(4, true) !== 3) throw damaged('an unknown form');
  const [n, worldSize, width, m, cellMeters, gridColumns, kindWidth] = [8, 12, 16, 20, 24, 28, 32].map((at) => head.getUint32(at, true));
  if ((width !== 2 && width !== 4) || (kindWidth !== 1 && kindWidth !== 2 && kindWidth !== 4)) throw damaged('an unknown width');
  if (m % 4 !== 0) throw damaged('the wrong length');
  const pieces = [headerBytes + m + 4 * (gridColumns * gridColumns + 1), width * n, width * n, width * n, kindWidth * n];
  let total = 0;
  const starts = pieces.map((length) => (total += length) - length);
  return { n, worldSize, width, m, cellMeters, gridColumns, kindWidth, pieces, starts, total };
}

/**
 * A columns answer in its pieces: the head (the header, the JSON and the
 * cell starts), the x, y and z columns and the kinds.
 */
export type ColumnsPieces = Uint8Array[];

/** A columns answer as it arrived: its bytes whole, or its pieces. */
export type ColumnsAnswer = ArrayBuffer | ColumnsPieces;

/**
 * The pieces of an answer put together from its parts, each piece in a
 * buffer of its own made when its first byte arrives. The web view fills a
 * new buffer with zeros at once, and where fresh memory is dear to touch (a
 * virtual machine's page fault measured some 10 µs) one buffer for a real
 * world's 16 MB held the main thread 40-55 ms in one task; a column's buffer
 * takes a quarter of that, beside the part that starts it.
 */
class PiecesFromParts {
  readonly #starts: number[];
  readonly #lengths: number[];
  readonly #pieces: (Uint8Array | undefined)[];

  constructor(layout: Layout) {
    this.#starts = layout.starts;
    this.#lengths = layout.pieces;
    this.#pieces = this.#lengths.map(() => undefined);
  }

  /** Copies `part`, which starts at byte `from` of the answer, to its pieces. */
  put(part: Uint8Array, from: number): void {
    for (let p = 0; p < this.#lengths.length; p += 1) {
      const start = this.#starts[p];
      const low = Math.max(start, from);
      const high = Math.min(start + this.#lengths[p], from + part.length);
      if (low >= high) continue;
      const piece = (this.#pieces[p] ??= new Uint8Array(this.#lengths[p]));
      piece.set(part.subarray(low - from, high - from), low - start);
    }
  }

  get pieces(): ColumnsPieces {
    return this.#pieces.map((piece, p) => piece ?? new Uint8Array(this.#lengths[p]));
  }
}

/**
 * A columns answer as it arrives. A long one comes in parts of a megabyte or
 * so: the reply holds the first (the header, the JSON and the cell starts,
 * and more) and its header names the answer, its length and where each later
 * part starts. `fetchPart` reads them one after the other, and the page has
 * its turn after each; each is copied to its pieces and let go at once. The
 * web view holds a part it receives twice over until it is freed: at the
 * map's first drawing, parts of whole columns (5 MB each) kept as they came
 * held 5 MB more of the web process, and parts left to the collector 15 MB
 * more.
 * Sent whole, a real world's 16 MB reach the page in stretches that hold the
 * web view's main thread for 100 ms and more. A reply without the header is
 * the answer whole.
 */
export async function readColumnParts(response: Response, fetchPart: PartFetch, pause: () => Promise<void> = pageTurn): Promise<ColumnsAnswer> {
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
  const layout = layoutOf(new Uint8Array(first));
  if (layout.total !== total) throw damaged('the wrong length');
  const pieces = new PiecesFromParts(layout);
  pieces.put(new Uint8Array(first), 0);
  release(first);
  for (let k = 1; k < starts.length; k += 1) {
    const reply = await fetchPart(id, starts[k]);
    if (!reply.ok) throw new PartFailure(await reply.text());
    const part = await reply.arrayBuffer();
    if (part.byteLength !== (starts[k + 1] ?? total) - starts[k]) throw damaged('the wrong length');
    pieces.put(new Uint8Array(part), starts[k]);
    release(part);
    await pause();
  }
  return pieces.pieces;
}

/** The pieces of a whole answer, in place. */
function piecesOf(bytes: ArrayBuffer): ColumnsPieces {
  const whole = new Uint8Array(bytes);
  const layout = layoutOf(whole);
  if (bytes.byteLength !== layout.total) throw damaged('the wrong length');
  return layout.pieces.map((length, p) => whole.subarray(layout.starts[p], layout.starts[p] + length));
}

interface NumberArray<A> {
  new (buffer: ArrayBuffer, offset: number, length: number): A;
  readonly BYTES_PER_ELEMENT: number;
}

/** The numbers in `piece`, in place where it is aligned for them, else from a copy. */
function numbers<A>(piece: Uint8Array, Kind: NumberArray<A>): A {
  const aligned = piece.byteOffset % Kind.BYTES_PER_ELEMENT === 0 ? piece : piece.slice();
  return new Kind(aligned.buffer as ArrayBuffer, aligned.byteOffset, aligned.length / Kind.BYTES_PER_ELEMENT);
}

/** The answer in the columns of `answer`; throws on a damaged answer. */
export function readVeinColumns(answer: ColumnsAnswer): SimulatedVeins {
  const [head, ...columns] = answer instanceof ArrayBuffer ? piecesOf(answer) : answer;
  const { n, worldSize, width, m, cellMeters, gridColumns, kindWidth, pieces } = layoutOf(head);
  if (columns.length !== 4 || [head, ...columns].some((piece, p) => piece.length !== pieces[p])) throw damaged('the wrong length');
  const cellStart = numbers(head.subarray(headerBytes + m), Uint32Array);
  if (cellMeters === 0 || gridColumns === 0 || !startsAscend(cellStart, n)) throw damaged('cells out of order');
  const members = JSON.parse(new TextDecoder().decode(head.subarray(headerBytes, headerBytes + m))) as Members;
  const { kinds, ...rest } = members;
  const coordinates = (piece: Uint8Array) => (width === 2 ? numbers(piece, Int16Array) : numbers(piece, Int32Array));
  const kindLayer =
    kindWidth === 1 ? numbers(columns[3], Uint8Array) : kindWidth === 2 ? numbers(columns[3], Uint16Array) : numbers(columns[3], Uint32Array);
  const layered = 2 * kinds.length;
  for (let i = 0; i < n; i += 1) {
    if (!(kindLayer[i] < layered)) throw new Error(`simulated vein ${i} names vein type ${Math.floor(kindLayer[i] / 2)} of ${kinds.length}`);
  }
  const veins: VeinColumns = {
    length: n,
    x: coordinates(columns[0]),
    y: coordinates(columns[1]),
    z: coordinates(columns[2]),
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
