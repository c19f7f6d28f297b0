import { describe, expect, it } from 'vitest';
import { recordKey } from './recordKey';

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
