import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { atmosphere, room, thing, things } from '../testing/worldDetail';
import type { AtmosphereDetail } from '../types/answers';
import {
  allKinds,
  allRooms,
  atmosphereRows,
  atmosphereTotals,
  classifyOwner,
  filterAtmosphereRows,
  heatCapacity,
  nextAtmosphereSort,
  outsideRoom,
  pipeNetworkExample,
  roomAt,
  roomsByCell,
  sortAtmosphereRows,
  temperatureCell,
  temperatureDetail,
  thingsByPipeNetwork,
  type AtmosphereSortKey,
} from './atmospheres';
import { thingsById } from './things';

pinLocaleAndUtc();

describe('heatCapacity', () => {
  const cases: [string, number][] = [
    // The "Liquid" prefix is tested before the exact names.
    ['LiquidOxygen', 56],
    ['Liquid', 56],
    ['Oxygen', 21.1],
    ['PollutedWater', 72],
    ['Hydrazine', 50.3],
    ['Ozone', 39],
    // Names as saved, case-sensitive; unknown gases carry no heat.
    ['Argon', 0],
    ['oxygen', 0],
    ['liquidOxygen', 0],
  ];
  it.each(cases)('%s: %d', (gas, capacity) => {
    expect(heatCapacity(gas)).toBe(capacity);
  });
});

describe('atmosphereTotals and the temperature texts', () => {
  const cases: { name: string; gases: [string, number | null][]; energy: number | null; moles: number; tempK: number; cell: string | null; detail: string | null }[] = [
    { name: '10 mol of oxygen at 2110 J', gases: [['Oxygen', 10]], energy: 2110, moles: 10, tempK: 10, cell: '10.0 K (-263.1 °C)', detail: '10.00 K · -263.15 °C' },
    { name: 'a gas without a capacity', gases: [['Argon', 4]], energy: 5000, moles: 4, tempK: 0, cell: null, detail: null },
    { name: 'no energy', gases: [['Oxygen', 10]], energy: 0, moles: 10, tempK: 0, cell: null, detail: null },
    { name: 'no gas', gases: [], energy: 5000, moles: 0, tempK: 0, cell: null, detail: null },
    { name: 'amounts that sum to 0', gases: [['Oxygen', 5], ['Oxygen', -5]], energy: 5000, moles: 0, tempK: 0, cell: null, detail: null },
    { name: 'a liquid', gases: [['LiquidOxygen', 1], ['Argon', 1]], energy: 5600, moles: 2, tempK: 100, cell: '100.0 K (-173.1 °C)', detail: '100.00 K · -173.15 °C' },
    { name: 'an amount and an energy the save held as no number', gases: [['Oxygen', null], ['Nitrogen', 1]], energy: null, moles: 1, tempK: 0, cell: null, detail: null },
  ];
  it.each(cases)('$name', ({ gases, energy, moles, tempK, cell, detail }) => {
    const totals = atmosphereTotals(atmosphere('1', { gases, energy }));
    expect(totals.totalMoles).toBeCloseTo(moles, 12);
    expect(totals.tempK).toBeCloseTo(tempK, 9);
    expect(temperatureCell(totals.tempK)).toBe(cell);
    expect(temperatureDetail(totals.tempK)).toBe(detail);
  });
});

describe('classifyOwner', () => {
  const list = things(
    ['20', { prefab: 'StructureTank', custom_name: 'Fuel' }],
    ['21', { prefab: 'StructureFurnace' }],
    ['30', { prefab: 'Pipe', pipe_network_id: '15' }],
    ['31', { prefab: 'Valve', pipe_network_id: '15', custom_name: 'Main' }],
    ['32', { prefab: 'Pipe', pipe_network_id: '16' }],
  );
  const byId = thingsById(list);
  const byNetwork = thingsByPipeNetwork(list);
  const cases: { name: string; atmosphere: AtmosphereDetail; kind: string; short: string; detail: string }[] = [
    {
      name: 'a named thing, even with a network id',
      atmosphere: atmosphere('1', { thing_reference_id: '20', network_reference_id: '15' }),
      kind: 'Thing',
      short: 'Fuel',
      detail: 'Thing #20 — Fuel (StructureTank)',
    },
    {
      name: 'an unnamed thing',
      atmosphere: atmosphere('1', { thing_reference_id: '21' }),
      kind: 'Thing',
      short: 'StructureFurnace',
      detail: 'Thing #21 — StructureFurnace',
    },
    {
      name: 'a thing that is not in the list',
      atmosphere: atmosphere('1', { thing_reference_id: '99' }),
      kind: 'Thing',
      short: '<missing thing>',
      detail: 'Thing #99 — <missing thing>',
    },
    {
      name: 'thing id "0" with a network: the first custom name is the example',
      atmosphere: atmosphere('1', { thing_reference_id: '0', network_reference_id: '15' }),
      kind: 'Pipe',
      short: 'Pipe net #15',
      detail: 'Pipe network #15 — 2 members, e.g. "Main"',
    },
    {
      name: 'one member',
      atmosphere: atmosphere('1', { thing_reference_id: '', network_reference_id: '16' }),
      kind: 'Pipe',
      short: 'Pipe net #16',
      detail: 'Pipe network #16 — 1 member, e.g. Pipe',
    },
    {
      name: 'a network without members',
      atmosphere: atmosphere('1', { network_reference_id: '17' }),
      kind: 'Pipe',
      short: 'Pipe net #17',
      detail: 'Pipe network #17 — 0 members, e.g. —',
    },
    {
      name: 'a world cell, rounded to whole metres without "-0"',
      atmosphere: atmosphere('1', { position: [12.4, -0.3, -5.6] }),
      kind: 'World',
      short: 'Outside',
      detail: 'World cell @ 12, 0, -6',
    },
    {
      name: 'a world cell without a position',
      atmosphere: atmosphere('1', { position: null }),
      kind: 'World',
      short: 'Outside',
      detail: 'World cell @ —',
    },
  ];
  it.each(cases)('$name', ({ atmosphere: a, kind, short, detail }) => {
    expect(classifyOwner(a, byId, byNetwork)).toEqual({ kind, short, detail });
  });

  it('takes the commonest prefab as the example when no member has a name, the first met on a tie', () => {
    const members = (...prefabs: string[]) => prefabs.map((prefab, i) => thing(String(i), { prefab }));
    expect(pipeNetworkExample(members('A', 'B', 'B', 'A'))).toBe('A');
    expect(pipeNetworkExample(members('A', 'B', 'B'))).toBe('B');
    expect(pipeNetworkExample([])).toBe('—');
  });
});

describe('the rows: sort and filter', () => {
  const list = things(['20', { prefab: 'StructureTank' }], ['30', { prefab: 'Pipe', pipe_network_id: '15' }]);
  const atmospheres = [
    atmosphere('100', { gases: [['Oxygen', 10]], energy: 2110, volume: 50 }),
    atmosphere('20', { network_reference_id: '15', gases: [['Oxygen', 30]], energy: 2110, volume: 100 }),
    atmosphere('3', { thing_reference_id: '20', gases: [['Oxygen', 10]], energy: 4220, volume: null }),
    atmosphere('45', { gases: [['Argon', 1]] }),
  ];
  const rows = atmosphereRows(atmospheres, thingsById(list), list);
  const refs = (sorted: readonly { ref: string }[]) => sorted.map((row) => row.ref);

  const sorts: { key: AtmosphereSortKey; ascending: string[]; descending: string[] }[] = [
    // As text: "100" before "20" before "3".
    { key: 'ref', ascending: ['100', '20', '3', '45'], descending: ['45', '3', '20', '100'] },
    { key: 'kind', ascending: ['20', '3', '100', '45'], descending: ['100', '45', '3', '20'] },
    { key: 'belongsTo', ascending: ['100', '45', '20', '3'], descending: ['3', '20', '100', '45'] },
    // A volume that is no number sorts below every number.
    { key: 'volume', ascending: ['3', '100', '20', '45'], descending: ['45', '20', '100', '3'] },
    { key: 'totalMoles', ascending: ['45', '100', '3', '20'], descending: ['20', '100', '3', '45'] },
    { key: 'tempK', ascending: ['45', '20', '100', '3'], descending: ['3', '100', '20', '45'] },
  ];
  it.each(sorts)('by $key, equal keys in list order both ways', ({ key, ascending, descending }) => {
    expect(refs(sortAtmosphereRows(rows, { key, descending: false }))).toEqual(ascending);
    expect(refs(sortAtmosphereRows(rows, { key, descending: true }))).toEqual(descending);
  });

  it('starts numbers largest first and texts ascending; a second click flips', () => {
    const from = { key: 'totalMoles' as const, descending: true };
    expect(nextAtmosphereSort(from, 'tempK')).toEqual({ key: 'tempK', descending: true });
    expect(nextAtmosphereSort(from, 'volume')).toEqual({ key: 'volume', descending: true });
    expect(nextAtmosphereSort(from, 'ref')).toEqual({ key: 'ref', descending: false });
    expect(nextAtmosphereSort(from, 'belongsTo')).toEqual({ key: 'belongsTo', descending: false });
    expect(nextAtmosphereSort(from, 'totalMoles')).toEqual({ key: 'totalMoles', descending: false });
  });

  const filters: { name: string; kind?: string; room?: string; search?: string; kept: string[] }[] = [
    { name: 'nothing', kept: ['100', '20', '3', '45'] },
    { name: 'kind Pipe', kind: 'Pipe', kept: ['20'] },
    { name: 'Outside keeps the world rows', room: outsideRoom, kept: ['100', '45'] },
    { name: 'a room that holds none of the rows', room: '7', kept: [] },
    { name: 'the word outside', search: ' OUTSIDE ', kept: ['100', '45'] },
    { name: 'pipe net', search: 'pipe net', kept: ['20'] },
    { name: 'a digit in a reference id or a short label', search: '5', kept: ['20', '45'] },
    { name: 'not the prefab behind a label', search: 'pipe', kept: ['20'] },
  ];
  it.each(filters)('filter: $name', ({ kind = allKinds, room = allRooms, search = '', kept }) => {
    expect(refs(filterAtmosphereRows(rows, { kind, room, search }))).toEqual(kept);
  });

  it('writes the position and keeps the loaded numbers', () => {
    expect(rows[0]).toMatchObject({ ref: '100', kind: 'World', position: '—', volume: 50, totalMoles: 10, roomId: null });
    expect(rows[0].tempK).toBeCloseTo(10, 9);
  });
});

describe('the room of a world atmosphere', () => {
  const byCell = roomsByCell([
    room('2', [[-380, 415, 200], [-381, 415, 200], [0, 0, 0], [3, -3, 3]]),
    room('5', [[12, 1020, -55], [0, 0, 0]]),
  ]);
  const cases: { name: string; position: AtmosphereDetail['position']; room: string | null }[] = [
    { name: 'the cell divided by 10', position: [-38, 41.5, 20], room: '2' },
    { name: 'a position a float step off the cell', position: [-38.1, 41.5, 20.000001], room: '2' },
    { name: 'halves round up, also below zero', position: [1.15, 101.95, -5.55], room: '5' },
    { name: 'a cell just below zero is the zero cell', position: [-0.04, 0.04, -0.0], room: '2' },
    { name: 'negative halves round towards zero', position: [0.25, -0.35, 0.25], room: '2' },
    { name: 'a position in no room', position: [-38, 41.6, 20], room: null },
    { name: 'no position', position: null, room: null },
    { name: 'a coordinate the save held as no number', position: [0, null, 0], room: null },
  ];
  it.each(cases)('$name', ({ position, room: expected }) => {
    expect(roomAt(position, byCell)).toBe(expected);
  });

  it('keeps a cell two rooms list with the first', () => {
    expect(byCell.get('0,0,0')).toBe('2');
    expect(byCell.size).toBe(5);
  });

  const list = things(['20', { prefab: 'StructureTank' }], ['30', { prefab: 'Pipe', pipe_network_id: '15' }]);
  const rows = atmosphereRows(
    [
      atmosphere('1', { position: [-38, 41.5, 20] }),
      atmosphere('2', { position: [-38.1, 41.5, 20] }),
      atmosphere('3', { position: [50, 50, 50] }),
      // Atmospheres of things and pipes have owners of their own, wherever they lie.
      atmosphere('4', { thing_reference_id: '20', position: [-38, 41.5, 20] }),
      atmosphere('5', { network_reference_id: '15', position: [-38, 41.5, 20] }),
      atmosphere('6', { position: [1.2, 102, -5.5] }),
    ],
    thingsById(list),
    list,
    byCell,
  );

  it('shows the room as what the atmosphere belongs to', () => {
    expect(rows.map((row) => [row.roomId, row.short])).toEqual([
      ['2', 'Room 2'],
      ['2', 'Room 2'],
      [null, 'Outside'],
      [null, 'StructureTank'],
      [null, 'Pipe net #15'],
      ['5', 'Room 5'],
    ]);
    expect(rows[0].detail).toBe('World cell @ -38, 42, 20 in Room 2');
  });

  const filters: { room: string; search?: string; kept: string[] }[] = [
    { room: '2', kept: ['1', '2'] },
    { room: '5', kept: ['6'] },
    { room: '9', kept: [] },
    { room: outsideRoom, kept: ['3'] },
    { room: allRooms, search: 'room 2', kept: ['1', '2'] },
    { room: allRooms, search: 'outside', kept: ['3'] },
  ];
  it.each(filters)('room $room, search "$search" keeps $kept', ({ room: chosen, search = '', kept }) => {
    expect(filterAtmosphereRows(rows, { kind: allKinds, room: chosen, search }).map((row) => row.ref)).toEqual(kept);
  });
});

describe('atmospheres without an id', () => {
  it('are told apart by their place in the list; a repeated id shares its key', () => {
    const rows = atmosphereRows([atmosphere(''), atmosphere(''), atmosphere('7'), atmosphere('7')], new Map(), []);
    expect(rows.map((row) => row.key)).toEqual(['#0', '#1', 'id:7', 'id:7']);
  });
});
