import { describe, expect, it } from 'vitest';

import type { VeinColumns, VeinRow } from '../types/answers';
import { veinColumnsBytes } from '../testing/veinColumns';
import { simulatedAnswer, vein } from '../testing/veinRows';
import { columnRow, decodeVeinColumns, heldHeader, PartFailure, readColumnParts, readVeinColumns, type PartFetch } from './veinColumns';
import { buildVeinIndex, veinIndexFor } from './veins';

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
  it('give the rows and members of the JSON answer, row for row, in order', async () => {
    const answer = simulatedAnswer(rows(5_000));
    let pauses = 0;
    const bytes = veinColumnsBytes(answer as typeof answer & { veins: VeinRow[] }, 1024);
    const decoded = await decodeVeinColumns(
      bytes,
      () => {
        pauses += 1;
        return Promise.resolve();
      },
      1_000,
    );
    const columns = decoded.veins as VeinColumns;
    expect(Array.from({ length: columns.length }, (_, i) => columnRow(columns, i))).toEqual(answer.veins);
    const { veins: _a, ...members } = decoded;
    const { veins: _b, ...wanted } = answer;
    expect(members).toEqual(wanted);
    // Built slice by slice, with the page given its turn between slices: five
    // for making the arrays, five for the veins, five for the cells.
    expect(pauses).toBe(15);
    expect(veinIndexFor(decoded, 1024)).toBe(columns.index);
    expect(columns.index).toEqual(buildVeinIndex(answer.veins as VeinRow[], 1024));
  });

  it('read 4-byte columns as the 2-byte ones, and index again for another world size', async () => {
    const answer = simulatedAnswer([...rows(50), vein({ world_x: 40_000, world_z: -40_000, ore_name: 'Far' })]);
    const wide = await decodeVeinColumns(veinColumnsBytes(answer as typeof answer & { veins: VeinRow[] }, 1024, 4));
    const columns = wide.veins as VeinColumns;
    expect(Array.from({ length: columns.length }, (_, i) => columnRow(columns, i))).toEqual(answer.veins);
    expect(veinIndexFor(wide, 2048)).toEqual(buildVeinIndex(answer.veins as VeinRow[], 2048));
  });

  it('refuse damaged answers', () => {
    const good = veinColumnsBytes(simulatedAnswer(rows(10)) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] }, 1024);
    const cases: { name: string; bytes: ArrayBuffer; text: string }[] = [
      { name: 'too short', bytes: good.slice(0, 12), text: 'too short' },
      { name: 'cut off', bytes: good.slice(0, good.byteLength - 1), text: 'the wrong length' },
      { name: 'another form', bytes: (() => { const b = good.slice(0); new DataView(b).setUint32(4, 2, true); return b; })(), text: 'an unknown form' },
      { name: 'another width', bytes: (() => { const b = good.slice(0); new DataView(b).setUint32(16, 3, true); return b; })(), text: 'an unknown width' },
    ];
    for (const row of cases) expect(() => readVeinColumns(row.bytes), row.name).toThrow(`the simulated veins arrived damaged: ${row.text}`);
  });

  it('are read in parts, each from where the last ended, and refused when a part is missing or of the wrong length', async () => {
    const answer = simulatedAnswer(rows(300)) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] };
    const good = new Uint8Array(veinColumnsBytes(answer, 1024));
    const octets = (bytes: Uint8Array) => new Response(bytes.slice(), { headers: { 'Content-Type': 'application/octet-stream' } });
    // The native side's parts of `bytes`: the reply holds the first `part` bytes and names answer 7.
    const served = (bytes: Uint8Array, part: number, header = `7 ${bytes.length}`) => {
      const asked: string[] = [];
      const reply = new Response(bytes.slice(0, part), { headers: { [heldHeader]: header } });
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
      { name: 'an empty part', read: () => ({ ...served(good, 1000), fetchPart: () => Promise.resolve(octets(new Uint8Array(0))) }), text: 'the simulated veins arrived damaged: the wrong length' },
      { name: 'a header of no known form', read: () => served(good, 1000, 'seven 99'), text: 'the simulated veins arrived damaged: an unknown form' },
      { name: 'a length shorter than the first part', read: () => served(good, 1000, '7 999'), text: 'the simulated veins arrived damaged: an unknown form' },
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
        expect(new Uint8Array(bytes), row.name).toEqual(good);
        const columns = (await decodeVeinColumns(bytes)).veins as VeinColumns;
        expect(columnRow(columns, 299), row.name).toEqual(answer.veins[299]);
        if (row.asked !== undefined) expect(asked, row.name).toEqual(row.asked);
        // The page has its turn before each part.
        expect(pauses, row.name).toBe(row.asked?.length ?? 0);
      } else {
        await expect(read, row.name).rejects.toThrow(row.text);
      }
    }
    // A part that is no longer held fails with the native side's own text.
    const gone = { ...served(good, 1000), fetchPart: () => Promise.resolve(new Response('gone', { status: 404 })) };
    await expect(readColumnParts(gone.reply, gone.fetchPart, () => Promise.resolve())).rejects.toBeInstanceOf(PartFailure);
  });

  it('refuse a row of a vein type the answer does not hold', async () => {
    const bytes = veinColumnsBytes(simulatedAnswer(rows(10)) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] }, 1024);
    const view = new DataView(bytes);
    const at = 24 + view.getUint32(20, true);
    view.setUint16(at + 6 * 10 + 2 * 7, 99, true);
    await expect(decodeVeinColumns(bytes)).rejects.toThrow('simulated vein 7 names vein type 99');
  });
});
