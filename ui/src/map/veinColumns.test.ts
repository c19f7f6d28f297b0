import { describe, expect, it } from 'vitest';

import type { VeinColumns, VeinRow } from '../types/answers';
import { veinColumnsBytes } from '../testing/veinColumns';
import { simulatedAnswer, vein } from '../testing/veinRows';
import { columnRow, decodeVeinColumns, readColumnsBody, readVeinColumns } from './veinColumns';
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
    // Built slice by slice, with the page given its turn between slices: five for the veins, five for the cells.
    expect(pauses).toBe(10);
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

  it('are read from a body as it arrives, in pieces of any size, and refused whole when damaged', async () => {
    const answer = simulatedAnswer(rows(300)) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] };
    const good = new Uint8Array(veinColumnsBytes(answer, 1024));
    // A body in pieces ending at `cuts` (the last piece runs to the end).
    const body = (bytes: Uint8Array, cuts: number[]) =>
      new Response(
        new ReadableStream<Uint8Array>({
          start(controller) {
            let from = 0;
            for (const to of [...cuts, bytes.length]) {
              controller.enqueue(bytes.slice(from, to));
              from = to;
            }
            controller.close();
          },
        }),
      );
    const longer = new Uint8Array(good.length + 3);
    longer.set(good);
    const unknown = good.slice();
    unknown[0] = 0x58;
    const cases: { name: string; bytes: Uint8Array; cuts: number[]; text?: string }[] = [
      { name: 'whole', bytes: good, cuts: [] },
      { name: 'head split', bytes: good, cuts: [1, 6, 23, 24, 700, good.length - 1] },
      { name: 'head in a big piece', bytes: good, cuts: [1000] },
      { name: 'longer by its last piece', bytes: longer, cuts: [40, good.length], text: 'the wrong length' },
      { name: 'longer within a piece', bytes: longer, cuts: [40], text: 'the wrong length' },
      { name: 'cut off', bytes: good.slice(0, good.length - 5), cuts: [30], text: 'the wrong length' },
      { name: 'head cut off', bytes: good.slice(0, 20), cuts: [7], text: 'too short' },
      { name: 'head of no known form', bytes: unknown, cuts: [10, 30], text: 'an unknown form' },
    ];
    for (const row of cases) {
      const read = readColumnsBody(body(row.bytes, row.cuts));
      if (row.text === undefined) {
        const bytes = await read;
        expect(new Uint8Array(bytes), row.name).toEqual(good);
        const columns = (await decodeVeinColumns(bytes)).veins as VeinColumns;
        expect(columnRow(columns, 299), row.name).toEqual(answer.veins[299]);
      } else {
        await expect(read.then((bytes) => decodeVeinColumns(bytes)), row.name).rejects.toThrow(
          `the simulated veins arrived damaged: ${row.text}`,
        );
      }
    }
  });

  it('refuse a row of a vein type the answer does not hold', async () => {
    const bytes = veinColumnsBytes(simulatedAnswer(rows(10)) as ReturnType<typeof simulatedAnswer> & { veins: VeinRow[] }, 1024);
    const view = new DataView(bytes);
    const at = 24 + view.getUint32(20, true);
    view.setUint16(at + 6 * 10 + 2 * 7, 99, true);
    await expect(decodeVeinColumns(bytes)).rejects.toThrow('simulated vein 7 names vein type 99');
  });
});
