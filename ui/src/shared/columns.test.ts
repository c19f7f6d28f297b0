import { describe, expect, it } from 'vitest';
import { fitColumns, type FitColumn } from './columns';

// Four columns: two that always show, and two that give way, "extra" first.
const columns: FitColumn[] = [
  { id: 'ref', minWidth: 60, share: 0 },
  { id: 'extra', minWidth: 100, share: 1, givesWay: 1 },
  { id: 'name', minWidth: 120, share: 3 },
  { id: 'qty', minWidth: 40, share: 0, givesWay: 2 },
];

describe('fitColumns', () => {
  const cases: { name: string; width: number; shown: [string, string][] }[] = [
    {
      name: 'room for all: the spare width goes by share',
      width: 400,
      shown: [['ref', '60px'], ['extra', '120px'], ['name', '180px'], ['qty', '40px']],
    },
    { name: 'exactly the least widths', width: 320, shown: [['ref', '60px'], ['extra', '100px'], ['name', '120px'], ['qty', '40px']] },
    { name: 'one pixel short: the first to give way goes', width: 319, shown: [['ref', '60px'], ['name', '219px'], ['qty', '40px']] },
    { name: 'shorter still: the second goes too', width: 200, shown: [['ref', '60px'], ['name', '140px']] },
    // The columns that always show overflow rather than vanish; the area scrolls.
    { name: 'too narrow even for those that stay', width: 100, shown: [['ref', '60px'], ['name', '120px']] },
  ];
  it.each(cases)('$name', ({ width, shown }) => {
    expect(fitColumns(columns, width).map(({ column, width }) => [column.id, width])).toEqual(shown);
  });

  it('shows every column by its share while the table is not measured', () => {
    expect(fitColumns(columns, 0).map(({ width }) => width)).toEqual(['0%', '25%', '75%', '0%']);
  });

  it('gives way in its own order and keeps the columns in theirs', () => {
    const qtyFirst = columns.map((column) => ({ ...column, givesWay: ({ extra: 2, qty: 1 } as Record<string, number>)[column.id] }));
    expect(fitColumns(qtyFirst, 280).map(({ column }) => column.id)).toEqual(['ref', 'extra', 'name']);
  });
});
