import { describe, expect, it } from 'vitest';
import { placesWithoutId, recordByKey, recordKey } from './recordKey';

describe('recordKey', () => {
  it('keeps records with an id apart by id and records without one by place, never mixing the two', () => {
    // A saved id may itself look like a place ("3", "#3"); the keys still differ.
    const records = ['', '', '3', '#3', '3', ''];
    const keys = records.map((id, i) => recordKey(id, i));
    expect(keys).toEqual(['#0', '#1', 'id:3', 'id:#3', 'id:3', '#5']);
    // Only the repeated id shares a key.
    expect(new Set(keys).size).toBe(5);
  });
});

describe('recordByKey', () => {
  const list = [{ reference_id: '' }, { reference_id: '4' }, { reference_id: '' }];
  const byId = new Map([['4', list[1]]]);
  const cases: { name: string; key: string | null; found: (typeof list)[number] | null }[] = [
    { name: 'no key', key: null, found: null },
    { name: 'an id', key: recordKey('4', 1), found: list[1] },
    { name: 'an id no record has', key: recordKey('5', 0), found: null },
    { name: 'the place of a record without an id', key: recordKey('', 2), found: list[2] },
    // After a new list arrives, a place may hold a record with an id: that one was not selected.
    { name: 'a place that now holds a record with an id', key: recordKey('', 1), found: null },
    { name: 'a place beyond the list', key: recordKey('', 3), found: null },
  ];
  it.each(cases)('$name', ({ key, found }) => {
    expect(recordByKey(key, list, byId)).toBe(found);
  });

  it('finds the place of every record without an id', () => {
    expect([...placesWithoutId(list)]).toEqual([
      [list[0], 0],
      [list[2], 2],
    ]);
  });
});
