import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { thing, things } from '../testing/worldDetail';
import type { ThingDetail } from '../types/answers';
import {
  allTypes,
  childrenByParent,
  containerIds,
  filterThingRows,
  nextThingSort,
  sortThingRows,
  thingRows,
  thingsById,
  type ThingSortKey,
} from './things';

pinLocaleAndUtc();

const refs = (list: readonly { reference_id: string }[]) => list.map((t) => t.reference_id);
const rowRefs = (rows: readonly { thing: ThingDetail }[]) => rows.map((row) => row.thing.reference_id);

describe('thingsById', () => {
  it('skips empty ids and lets the later of two equal ids win', () => {
    const list = things(['1', { prefab: 'A' }], ['', { prefab: 'B' }], ['1', { prefab: 'C' }]);
    const byId = thingsById(list);
    expect([...byId.keys()]).toEqual(['1']);
    expect(byId.get('1')!.prefab).toBe('C');
  });
});

describe('childrenByParent and containerIds', () => {
  const list = things(
    ['1'],
    ['10', { parent_reference_id: '1', parent_slot_id: '10' }],
    ['11', { parent_reference_id: '1', parent_slot_id: '2' }],
    ['12', { parent_reference_id: '1', parent_slot_id: '' }],
    ['13', { parent_reference_id: '1', parent_slot_id: '2' }],
    ['14', { parent_reference_id: '' }],
    ['15', { parent_reference_id: '0' }],
    ['16', { parent_reference_id: '999', parent_slot_id: 'x' }],
  );
  const children = childrenByParent(list);

  it('orders each list by slot number, an empty slot as 0, equal slots in list order', () => {
    expect(refs(children.get('1')!)).toEqual(['12', '11', '13', '10']);
  });

  it('leaves things without a parent out and counts a parent id that names no thing', () => {
    expect([...children.keys()]).toEqual(['1', '999']);
    expect(containerIds(children)).toEqual(new Set(['1', '999']));
  });
});

describe('sortThingRows', () => {
  const list = things(
    ['10', { prefab: 'banana', quantity: '5', parent_reference_id: '0', xsi_type: '' }],
    ['9', { prefab: 'Apple', quantity: 'lots', parent_reference_id: '20', custom_name: 'b' }],
    ['x', { prefab: 'apple', quantity: '1.5', parent_reference_id: '3', custom_name: 'A' }],
    ['100', { prefab: 'banana', quantity: '', parent_reference_id: '', custom_name: 'a' }],
  );
  const rows = thingRows(list);
  const cases: { key: ThingSortKey; ascending: string[]; descending: string[] }[] = [
    // Leading integer: "x" reads 0.
    { key: 'ref', ascending: ['x', '9', '10', '100'], descending: ['100', '10', '9', 'x'] },
    // Locale collation (apple, Apple, banana); the two bananas keep list order both ways.
    { key: 'prefab', ascending: ['x', '9', '10', '100'], descending: ['10', '100', '9', 'x'] },
    // Empty type reads "Unknown".
    { key: 'type', ascending: ['9', 'x', '100', '10'], descending: ['10', '9', 'x', '100'] },
    { key: 'name', ascending: ['10', '100', 'x', '9'], descending: ['9', 'x', '100', '10'] },
    // A quantity that is no number counts as 0.
    { key: 'qty', ascending: ['9', '100', 'x', '10'], descending: ['10', 'x', '9', '100'] },
    // Empty and "0" both 0.
    { key: 'parent', ascending: ['10', '100', 'x', '9'], descending: ['9', 'x', '10', '100'] },
  ];
  it.each(cases)('by $key, stable in both directions', ({ key, ascending, descending }) => {
    expect(rowRefs(sortThingRows(rows, { key, descending: false }))).toEqual(ascending);
    expect(rowRefs(sortThingRows(rows, { key, descending: true }))).toEqual(descending);
  });

  it('starts every column ascending and flips on a second click', () => {
    expect(nextThingSort({ key: 'prefab', descending: false }, 'qty')).toEqual({ key: 'qty', descending: false });
    expect(nextThingSort({ key: 'qty', descending: false }, 'qty')).toEqual({ key: 'qty', descending: true });
    expect(nextThingSort({ key: 'qty', descending: true }, 'ref')).toEqual({ key: 'ref', descending: false });
  });
});

describe('filterThingRows', () => {
  const rows = thingRows(
    things(
      ['3124', { prefab: 'StructureWall', xsi_type: 'StructureSaveData' }],
      ['7', { prefab: 'ItemIronOre', custom_name: 'Ore Pile' }],
      ['8', { prefab: 'ItemKitWall', custom_name: '' }],
    ),
  );
  const cases: { name: string; type: string; search: string; kept: string[] }[] = [
    { name: 'nothing filters', type: allTypes, search: '', kept: ['3124', '7', '8'] },
    { name: 'blanks filter nothing', type: allTypes, search: '   ', kept: ['3124', '7', '8'] },
    { name: 'a reference id contains the term', type: allTypes, search: '12', kept: ['3124'] },
    { name: 'prefab, any case, trimmed', type: allTypes, search: ' WALL ', kept: ['3124', '8'] },
    { name: 'custom name', type: allTypes, search: 'pile', kept: ['7'] },
    { name: 'type exactly', type: 'StructureSaveData', search: '', kept: ['3124'] },
    { name: 'type and search together', type: 'DynamicThingSaveData', search: 'wall', kept: ['8'] },
  ];
  it.each(cases)('$name', ({ type, search, kept }) => {
    expect(rowRefs(filterThingRows(rows, type, search))).toEqual(kept);
  });
});

describe('thing rows', () => {
  it('reads an empty type as "Unknown"', () => {
    expect(thingRows([thing('1', { xsi_type: '' })])[0].type).toBe('Unknown');
  });
});
