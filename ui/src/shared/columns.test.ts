import { describe, expect, it } from 'vitest';
import { cellPadding, columnWidths, widthCandidates, type Measure, type SizedColumn } from './columns';

// Every character 10 px wide, a heading's 5 px: widths read as lengths.
const measure: Measure = (text, font) => text.length * (font === 'heading' ? 5 : 10);
const pad = cellPadding + 2;

interface Row {
  ref: string;
  name: string;
}

const rows: Row[] = [
  { ref: '7', name: 'Locker' },
  { ref: '12345', name: 'A very long custom name indeed' },
];

describe('columnWidths', () => {
  const cases: { name: string; column: SizedColumn<Row>; rows?: Row[]; width: number }[] = [
    { name: 'the widest text', column: { label: 'Ref', text: (row) => row.ref, font: 'mono' }, width: 50 + pad },
    {
      name: 'a heading wider than every text',
      column: { label: 'Reference number', text: (row) => row.ref, font: 'mono' },
      width: 80 + pad,
    },
    {
      name: 'a sortable heading keeps room for its mark',
      column: { label: 'Reference number', text: (row) => row.ref, font: 'mono', sortable: true },
      width: 90 + pad,
    },
    { name: 'a mark beside the text', column: { label: 'Ref', text: (row) => row.ref, font: 'mono', extra: 14 }, width: 64 + pad },
    { name: 'a cut column stops at its cut', column: { label: 'Name', text: (row) => row.name, font: 'text', cut: 220 }, width: 220 + pad },
    { name: 'a cut column narrower than its cut', column: { label: 'Name', text: (row) => row.ref, font: 'text', cut: 220 }, width: 50 + pad },
    { name: 'no rows: the heading alone', column: { label: 'Ref', text: (row) => row.ref, font: 'mono', extra: 14 }, rows: [], width: 15 + pad },
  ];
  it.each(cases)('$name', ({ column, rows: these = rows, width }) => {
    expect(columnWidths([column], these, measure)).toEqual([width]);
  });

  it('of a monospaced column measures only its longest text', () => {
    const seen: string[] = [];
    const recording: Measure = (text, font) => (font === 'heading' ? 0 : (seen.push(text), measure(text, font)));
    columnWidths([{ label: 'Ref', text: (row) => row.ref, font: 'monoSmall' }], rows, recording);
    expect(seen).toEqual(['12345']);
  });

  it('measures the text a column names as its widest, without writing every cell', () => {
    const seen: string[] = [];
    const recording: Measure = (text, font) => (font === 'heading' ? 0 : (seen.push(text), measure(text, font)));
    const column: SizedColumn<Row> = {
      label: 'Ref',
      text: () => {
        throw new Error('every cell written');
      },
      widest: () => 'wide',
      font: 'mono',
    };
    expect(columnWidths([column], rows, recording)).toEqual([40 + pad]);
    expect(seen).toEqual(['wide']);
  });

  it('gives every column a width, in column order', () => {
    const columns: SizedColumn<Row>[] = [
      { label: 'Name', text: (row) => row.name, font: 'text' },
      { label: 'Ref', text: (row) => row.ref, font: 'mono' },
    ];
    expect(columnWidths(columns, rows, measure)).toEqual([300 + pad, 50 + pad]);
  });
});

describe('widthCandidates', () => {
  it('measures every distinct text of a short list', () => {
    expect(widthCandidates(['b', 'a', 'b', 'ccc'])).toEqual(['b', 'a', 'ccc']);
  });

  it('of a long list keeps the longest texts, so the widest is among them', () => {
    // 4,000 texts of four digits, fewer of one to three, one long text last.
    const texts = Array.from({ length: 5000 }, (_, i) => String(i));
    const candidates = widthCandidates([...texts, 'the one long text']);
    expect(candidates[0]).toBe('the one long text');
    expect(candidates).toHaveLength(200);
    expect(candidates.every((text) => text.length >= 4)).toBe(true);
  });

  it('of a long list of a few long texts and many short ones measures the longest 200', () => {
    // "long text 100" to "long text 299" are the longest, at 13 characters.
    const texts = [...Array.from({ length: 3000 }, (_, i) => `a${i}`), ...Array.from({ length: 300 }, (_, i) => `long text ${i}`)];
    const candidates = widthCandidates(texts);
    expect(candidates).toHaveLength(200);
    expect(candidates.every((text) => text.startsWith('long text') && text.length === 13)).toBe(true);
  });
});
