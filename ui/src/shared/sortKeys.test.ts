import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { collationRanks, sortByKey, sortByText } from './sortKeys';

pinLocaleAndUtc();

describe('collationRanks', () => {
  it('ranks distinct texts in collation order, not by code units', () => {
    expect([...collationRanks(['b', 'B', 'a', 'Ä', 'a'])]).toEqual([
      ['a', 0],
      ['Ä', 1],
      ['b', 2],
      ['B', 3],
    ]);
  });

  it('gives texts that the collator holds equal one rank', () => {
    // "e" followed by a combining acute accent and the precomposed "é".
    const ranks = collationRanks(['e\u0301', '\u00e9', 'f']);
    expect(ranks.get('e\u0301')).toBe(ranks.get('\u00e9'));
    expect(ranks.get('f')).toBe(1);
  });
});

describe('sortByKey and sortByText', () => {
  const rows = [
    { text: 'b', key: 2, tag: 'p' },
    { text: 'a', key: 1, tag: 'q' },
    { text: 'b', key: 2, tag: 'r' },
    { text: 'e\u0301', key: Infinity, tag: 's' },
    { text: '\u00e9', key: Infinity, tag: 't' },
  ];
  const tags = (sorted: typeof rows) => sorted.map((row) => row.tag).join('');

  it('keep equal keys in list order in both directions', () => {
    expect(tags(sortByKey(rows, (row) => row.key))).toBe('qprst');
    expect(tags(sortByKey(rows, (row) => row.key, true))).toBe('stprq');
    expect(tags(sortByText(rows, (row) => row.text))).toBe('qprst');
    expect(tags(sortByText(rows, (row) => row.text, true))).toBe('stprq');
  });
});
