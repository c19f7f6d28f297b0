import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { chip } from '../testing/worldDetail';
import { chipLines, chipTitle, effectiveChip } from './chips';

pinLocaleAndUtc();

describe('effectiveChip', () => {
  const chips = [chip('1'), chip('2')];
  const cases: { name: string; selected: string | null; list: typeof chips; chosen: string | null }[] = [
    { name: 'nothing selected: the first chip', selected: null, list: chips, chosen: '1' },
    { name: 'the selected chip', selected: '2', list: chips, chosen: '2' },
    { name: 'a selected id that is gone: the first chip', selected: '9', list: chips, chosen: '1' },
    { name: 'no chip', selected: '2', list: [], chosen: null },
  ];
  it.each(cases)('$name', ({ selected, list, chosen }) => {
    expect(effectiveChip(list, selected)?.reference_id ?? null).toBe(chosen);
  });
});

describe('list entry texts', () => {
  it('names a chip without a name by its id and counts lines with a plural', () => {
    expect(chipTitle('', '4001')).toBe('Chip #4001');
    expect(chipTitle('Furnace', '4001')).toBe('Furnace');
    expect([0, 1, 2, 1200].map((n) => chipLines(chip('1', { prefab: 'IC', line_count: n })))).toEqual([
      'IC · 0 lines',
      'IC · 1 line',
      'IC · 2 lines',
      'IC · 1,200 lines',
    ]);
  });
});
