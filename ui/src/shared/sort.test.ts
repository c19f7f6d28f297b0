import { describe, expect, it } from 'vitest';
import { setLocale } from './intl';
import { pinLocaleAndUtc } from '../testing/pinned';
import { compareText, sortStable, thenBy } from './sort';

pinLocaleAndUtc();

describe('sortStable', () => {
  const rows = [
    { key: 2, tag: 'a' },
    { key: 1, tag: 'b' },
    { key: 2, tag: 'c' },
    { key: 1, tag: 'd' },
  ];
  const byKey = (a: { key: number }, b: { key: number }) => a.key - b.key;
  const tags = (sorted: typeof rows) => sorted.map((row) => row.tag).join('');

  it('keeps equal items in list order in both directions and leaves the input alone', () => {
    expect(tags(sortStable(rows, byKey))).toBe('bdac');
    expect(tags(sortStable(rows, byKey, true))).toBe('acbd');
    expect(tags(rows)).toBe('abcd');
  });

  it('thenBy falls through to the next comparison on a tie', () => {
    const byTagDown = (a: { tag: string }, b: { tag: string }) => compareText(b.tag, a.tag);
    expect(tags(sortStable(rows, thenBy<(typeof rows)[number]>(byKey, byTagDown)))).toBe('dbca');
  });
});

describe('compareText', () => {
  it('collates by the pinned locale, not by code units, and follows a change of locale', () => {
    const words = ['b', 'B', 'a', 'Ä', 'item10', 'item9'];
    expect(sortStable(words, compareText)).toEqual(['a', 'Ä', 'b', 'B', 'item10', 'item9']);
    setLocale('sv');
    try {
      expect(sortStable(['Ä', 'z', 'a'], compareText)).toEqual(['a', 'z', 'Ä']);
    } finally {
      setLocale('en-US');
    }
  });
});
