import { describe, expect, it } from 'vitest';
import { decodeAnswer, encodeArgs, parseWithTicks } from './wire';

describe('decodeAnswer', () => {
  it('reads date_time_ticks of cmd_load_world exactly', () => {
    const text = '{"meta":{"id":"x","date_time_ticks":133794627166458378,"days_past":42},"mining_yield":1.0}';
    const answer = decodeAnswer('cmd_load_world', text) as { meta: { date_time_ticks: bigint; days_past: number } };
    expect(answer.meta.date_time_ticks).toBe(133794627166458378n);
    expect(answer.meta.days_past).toBe(42);
  });

  const cases = [
    { name: 'negative', text: '{"date_time_ticks":-9223372036854775808}', ticks: -9223372036854775808n },
    { name: 'last member', text: '{"a":1,"date_time_ticks":5}', ticks: 5n },
    { name: 'with blanks', text: '{ "date_time_ticks" : 7 }', ticks: 7n },
  ];
  for (const row of cases) {
    it(`reads ${row.name} ticks`, () => {
      expect((parseWithTicks(row.text) as { date_time_ticks: bigint }).date_time_ticks).toBe(row.ticks);
    });
  }

  it('leaves texts that only look like the member alone', () => {
    const text = '{"custom_name":"{\\"date_time_ticks\\":5}","date_time_ticks":1,"other":",\\"date_time_ticks\\":6"}';
    expect(parseWithTicks(text)).toEqual({
      custom_name: '{"date_time_ticks":5}',
      date_time_ticks: 1n,
      other: ',"date_time_ticks":6',
    });
  });

  it('reads the terrain snapshot\'s heights into a grid of whole 32-bit numbers when it holds them all', () => {
    const snapshot = (heights: unknown, width = 2, height = 2) =>
      JSON.stringify({ world_size: 8, heightmap: { width, height, cell_meters: 4, heights }, deep_miner_regions: null });
    const read = (text: string) => (decodeAnswer('cmd_get_terrain_snapshot', text) as { heightmap: { heights: unknown } | null }).heightmap?.heights;
    // A value that is no whole 32-bit number reads as no data, as the maps read it.
    expect(read(snapshot([1, -2147483648, 2.5, 2147483648]))).toEqual(new Int32Array([1, -2147483648, -2147483648, -2147483648]));
    // Any other list is left as it came, for the maps to read as they always have.
    const cases: { name: string; text: string; heights: unknown }[] = [
      { name: 'fewer heights than cells', text: snapshot([1, 2, 3]), heights: [1, 2, 3] },
      { name: 'more heights than cells', text: snapshot([1, 2, 3, 4, 5]), heights: [1, 2, 3, 4, 5] },
      { name: 'no size', text: snapshot([1], 'x' as unknown as number), heights: [1] },
      { name: 'no list', text: snapshot('1,2,3,4'), heights: '1,2,3,4' },
    ];
    for (const row of cases) expect(read(row.text), row.name).toEqual(row.heights);
    expect(decodeAnswer('cmd_get_terrain_snapshot', '{"world_size":8,"heightmap":null}')).toEqual({ world_size: 8, heightmap: null });
  });

  it('parses other answers plainly', () => {
    expect(decodeAnswer('cmd_get_world_overlay', '{"date_time_ticks":5,"x":[1,2]}')).toEqual({ date_time_ticks: 5, x: [1, 2] });
    expect(decodeAnswer('cmd_validate_restore', 'null')).toBeNull();
  });
});

describe('encodeArgs', () => {
  it('writes bigints as integer tokens and everything else as JSON.stringify does', () => {
    const args = {
      edits: [
        { kind: 'SetWorldTime', date_time_ticks: 133794627166458378n, days_past: null },
        { kind: 'SetThingText', reference_id: '7', child: 'CustomName', value: 'Ada "the" \\ \u2028 </script>' },
      ],
      skipped: undefined,
    };
    const text = encodeArgs(args);
    expect(text).toBe(
      '{"edits":[{"kind":"SetWorldTime","date_time_ticks":133794627166458378,"days_past":null},' +
        `{"kind":"SetThingText","reference_id":"7","child":"CustomName","value":${JSON.stringify(args.edits[1].value)}}]}`,
    );
    expect(parseWithTicks(text)).toEqual({ edits: args.edits });
  });

  it('matches JSON.stringify on values without bigints', () => {
    const rows: unknown[] = [
      {},
      [],
      null,
      { a: [1, undefined, () => 0, Number.NaN], b: { c: 'x', d: undefined }, e: true, f: -0.5e-7 },
      { when: new Date(0) },
      { channel: { toJSON: () => '__channel__:3' } },
    ];
    for (const value of rows) expect(encodeArgs(value)).toBe(JSON.stringify(value));
  });

  it('refuses a circular structure but not a value seen twice', () => {
    const shared = { a: 1 };
    expect(encodeArgs({ x: shared, y: [shared] })).toBe('{"x":{"a":1},"y":[{"a":1}]}');
    const circular: unknown[] = [];
    circular.push(circular);
    expect(() => encodeArgs(circular)).toThrow('cannot send a circular structure');
  });
});
