import { describe, expect, it } from 'vitest';

import type { VeinRow } from '../types/answers';
import { columnsRow, inCellOrder, simulatedAnswer, veinColumnsBytes } from '../testing/veinColumns';
import { vein } from '../testing/veinRows';
import { heldHeader, PartFailure, readColumnParts, readVeinColumns, type PartFetch } from './veinColumns';

// Rows of several ores and sizes, spread over a 1024 m world, some on its edges.
function rows(n: number): VeinRow[] {
  const ores = ['Iron', 'Gold', 'Ice', 'Iron'];
  return Array.from({ length: n }, (_, i) =>
    vein({
      world_x: ((i * 7919) % 1024) - 512,
      world_y: (i * 31) % 200,
      world_z: ((i * 104729) % 1024) - 512,
      ore_name: ores[i % 4],
      is_surface: i % 3 === 0,
      total_blocks: i % 4 === 3 ? 70000 : 40,
      remaining_blocks: i % 4 === 3 ? 70000 : 40,
      min_drop: i % 4,
      max_drop: 5,
    }),
  );
}

describe('vein columns', () => {
  it('give the rows of the JSON answer cell by cell with the cell starts, and its members', () => {
    const answer = simulatedAnswer(rows(5_000));
    const decoded = readVeinColumns(veinColumnsBytes(answer, 1024));
    const columns = decoded.veins;
    const ordered = inCellOrder(answer.veins, 1024);
    expect(Array.from({ length: columns.length }, (_, i) => columnsRow(columns, i))).toEqual(ordered.rows);
    expect([columns.worldSize, columns.cellMeters, columns.gridColumns]).toEqual([1024, 64, 16]);
    expect(columns.cellStart).toEqual(ordered.start);
    const { veins: _a, ...members } = decoded;
    const { veins: _b, ...wanted } = answer;
    expect(members).toEqual(wanted);
  });

  it('read wider coordinates and kinds as the narrow ones', () => {
    const answer = simulatedAnswer([...rows(50), vein({ world_x: 40_000, world_z: -40_000, ore_name: 'Far' })]);
    for (const kindWidth of [1, 2, 4] as const) {
      const width = 4;
      const columns = readVeinColumns(veinColumnsBytes(answer, 1024, width, kindWidth)).veins;
      expect(Array.from({ length: columns.length }, (_, i) => columnsRow(columns, i)), `kinds of ${kindWidth} bytes`).toEqual(inCellOrder(answer.veins, 1024).rows);
    }
  });

  it('refuse damaged answers', () => {
    const good = veinColumnsBytes(simulatedAnswer(rows(10)), 1024);
    const members = new DataView(good).getUint32(20, true);
    const changed = (offset: number, value: number) => {
      const bytes = good.slice(0);
      new DataView(bytes).setUint32(offset, value, true);
      return bytes;
    };
    const cases: { name: string; bytes: ArrayBuffer; text: string }[] = [
      { name: 'too short', bytes: good.slice(0, 12), text: 'too short' },
      { name: 'cut off', bytes: good.slice(0, good.byteLength - 1), text: 'the wrong length' },
      { name: 'another form', bytes: changed(4, 1), text: 'an unknown form' },
      { name: 'another width', bytes: changed(16, 3), text: 'an unknown width' },
      { name: 'another kind width', bytes: changed(32, 3), text: 'an unknown width' },
      { name: 'another grid', bytes: changed(28, 17), text: 'the wrong length' },
      { name: 'cells of no size', bytes: changed(24, 0), text: 'cells out of order' },
      { name: 'a first cell not at the first row', bytes: changed(36 + members, 1), text: 'cells out of order' },
      { name: 'a cell starting before the one before it', bytes: changed(36 + members + 4 * 100, 11), text: 'cells out of order' },
      { name: 'cells ending short of the rows', bytes: changed(36 + members + 4 * 256, 9), text: 'cells out of order' },
    ];
    for (const row of cases) expect(() => readVeinColumns(row.bytes), row.name).toThrow(`the simulated veins arrived damaged: ${row.text}`);
  });

  it('are read in parts, each where the header says, and refused when a part is missing or of the wrong length', async () => {
    const answer = simulatedAnswer(rows(300));
    const good = new Uint8Array(veinColumnsBytes(answer, 1024));
    const octets = (bytes: Uint8Array) => new Response(bytes.slice(), { headers: { 'Content-Type': 'application/octet-stream' } });
    // The native side's parts of `bytes`, of `part` bytes each: the reply holds the first and names answer 7.
    const served = (bytes: Uint8Array, part: number, header?: string) => {
      const asked: string[] = [];
      const later = Array.from({ length: Math.ceil(bytes.length / part) - 1 }, (_, i) => (i + 1) * part);
      const reply = new Response(bytes.slice(0, part), { headers: { [heldHeader]: header ?? ['7', bytes.length, ...later].join(' ') } });
      const fetchPart: PartFetch = (id, from) => {
        asked.push(`${id}/${from}`);
        return Promise.resolve(octets(bytes.slice(from, from + part)));
      };
      return { reply, fetchPart, asked };
    };
    const cases: { name: string; read: () => { reply: Response; fetchPart: PartFetch; asked?: string[] }; asked?: string[]; text?: string }[] = [
      { name: 'whole, without the header', read: () => ({ reply: octets(good), fetchPart: () => Promise.reject(new Error('no parts')) }) },
      { name: 'in parts', read: () => served(good, 1000), asked: Array.from({ length: Math.ceil(good.length / 1000) - 1 }, (_, i) => `7/${(i + 1) * 1000}`) },
      { name: 'in one part', read: () => served(good, good.length), asked: [] },
      {
        name: 'a part no longer held',
        read: () => ({ ...served(good, 1000), fetchPart: () => Promise.resolve(new Response('The simulated veins are no longer held', { status: 404 })) }),
        text: 'The simulated veins are no longer held',
      },
      {
        name: 'a part longer than the rest',
        read: () => ({ ...served(good, 1000), fetchPart: (_id, from) => Promise.resolve(octets(new Uint8Array(good.length - from + 1))) }),
        text: 'the simulated veins arrived damaged: the wrong length',
      },
      {
        name: 'a part shorter than its place',
        read: () => ({ ...served(good, 1000), fetchPart: (_id, from) => Promise.resolve(octets(good.slice(from, from + 999))) }),
        text: 'the simulated veins arrived damaged: the wrong length',
      },
      { name: 'an empty part', read: () => ({ ...served(good, 1000), fetchPart: () => Promise.resolve(octets(new Uint8Array(0))) }), text: 'the simulated veins arrived damaged: the wrong length' },
      { name: 'a header of no known form', read: () => served(good, 1000, 'seven 99'), text: 'the simulated veins arrived damaged: an unknown form' },
      { name: 'no later parts of a longer answer', read: () => served(good, 1000, `7 ${good.length}`), text: 'the simulated veins arrived damaged: an unknown form' },
      { name: 'a second part not where the first ends', read: () => served(good, 1000, `7 ${good.length} 999 2000`), text: 'the simulated veins arrived damaged: an unknown form' },
      { name: 'parts out of order', read: () => served(good, 1000, `7 ${good.length} 1000 3000 2000`), text: 'the simulated veins arrived damaged: an unknown form' },
      { name: 'a part past the end', read: () => served(good, 1000, `7 ${good.length} 1000 ${good.length}`), text: 'the simulated veins arrived damaged: an unknown form' },
      // The pieces' buffers are sized from the answer's own header: a length it does not give is refused before any is made.
      {
        name: 'a length the answer does not have',
        read: () => served(good, 1000, ['7', good.length + 4, ...Array.from({ length: Math.ceil(good.length / 1000) - 1 }, (_, i) => (i + 1) * 1000)].join(' ')),
        text: 'the simulated veins arrived damaged: the wrong length',
      },
      { name: 'a first part shorter than the header', read: () => served(good, 20), text: 'the simulated veins arrived damaged: too short' },
    ];
    for (const row of cases) {
      const { reply, fetchPart, asked } = row.read();
      let pauses = 0;
      const read = readColumnParts(reply, fetchPart, () => {
        pauses += 1;
        return Promise.resolve();
      });
      if (row.text === undefined) {
        const bytes = await read;
        const got = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.flatMap((piece) => [...piece]));
        expect(got, row.name).toEqual(good);
        const columns = readVeinColumns(bytes).veins;
        expect(columnsRow(columns, 299), row.name).toEqual(inCellOrder(answer.veins, 1024).rows[299]);
        if (row.asked !== undefined) expect(asked, row.name).toEqual(row.asked);
        // The page has its turn after each part.
        expect(pauses, row.name).toBe(row.asked?.length ?? 0);
      } else {
        await expect(read, row.name).rejects.toThrow(row.text);
      }
    }
    // A part that is no longer held fails with the native side's own text.
    const gone = { ...served(good, 1000), fetchPart: () => Promise.resolve(new Response('gone', { status: 404 })) };
    await expect(readColumnParts(gone.reply, gone.fetchPart, () => Promise.resolve())).rejects.toBeInstanceOf(PartFailure);
  });

  it('ask for one part at a time, and let each go once it is in its place', async () => {
    const answer = simulatedAnswer(rows(301));
    const good = new Uint8Array(veinColumnsBytes(answer, 1024));
    const view = new DataView(good.buffer);
    const n = view.getUint32(8, true);
    const at = 36 + view.getUint32(20, true) + 4 * (16 * 16 + 1);
    // Cut as the native side cuts: the head, then each column, the coordinates in two pieces each.
    const starts = [0, at, at + 200, at + 2 * n, at + 2 * n + 200, at + 4 * n, at + 4 * n + 200, at + 6 * n];
    const reply = new Response(good.slice(0, at), { headers: { [heldHeader]: ['9', good.length, ...starts.slice(1)].join(' ') } });
    const waiting = new Map<number, () => void>();
    const released: number[] = [];
    const fetchPart: PartFetch = (_id, from) =>
      new Promise((resolve) => {
        const end = starts[starts.indexOf(from) + 1] ?? good.length;
        const part = good.slice(from, end).buffer;
        // Where the web view has it, a part is detached once copied; the test records the call.
        Object.defineProperty(part, 'transfer', { value: (length: number) => released.push(from, length) });
        waiting.set(from, () => resolve({ ok: true, arrayBuffer: () => Promise.resolve(part) } as Response));
      });
    const read = readColumnParts(reply, fetchPart, () => Promise.resolve());
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    // Each part is asked for once the one before it is in, in order.
    for (const from of starts.slice(1)) {
      await settle();
      expect([...waiting.keys()]).toEqual([from]);
      const arrive = waiting.get(from)!;
      waiting.delete(from);
      arrive();
    }
    const pieces = await read;
    expect(released).toEqual(starts.slice(1).flatMap((from) => [from, 0]));
    // Each column is read in place from a buffer of its own, of its own length: no buffer holds the whole answer.
    const columns = readVeinColumns(pieces).veins;
    const own = [columns.x, columns.y, columns.z, columns.kindLayer];
    expect(own.map((c) => c.buffer.byteLength)).toEqual([2 * n, 2 * n, 2 * n, n]);
    expect(own.map((c, k) => c.buffer === (pieces as Uint8Array[])[k + 1].buffer)).toEqual([true, true, true, true]);
    expect(Array.from({ length: columns.length }, (_, i) => columnsRow(columns, i))).toEqual(inCellOrder(answer.veins, 1024).rows);
    // A whole answer's columns are read in place from its one buffer, but the kinds of 4 bytes that an odd count leaves unaligned.
    const wideBytes = veinColumnsBytes(answer, 1024, 2, 4);
    const wide = readVeinColumns(wideBytes).veins;
    expect([wide.x.buffer === wideBytes, wide.kindLayer.buffer === wideBytes]).toEqual([true, false]);
    expect(Array.from({ length: n }, (_, i) => columnsRow(wide, i))).toEqual(inCellOrder(answer.veins, 1024).rows);
  });

  it('refuse a row of a vein type the answer does not hold', () => {
    const bytes = veinColumnsBytes(simulatedAnswer(rows(10)), 1024);
    const view = new DataView(bytes);
    const at = 36 + view.getUint32(20, true) + 4 * (16 * 16 + 1);
    view.setUint8(at + 6 * 10 + 7, 199);
    expect(() => readVeinColumns(bytes)).toThrow('simulated vein 7 names vein type 99');
  });
});
