import { describe, expect, it } from 'vitest';
import {
  compareNumbers,
  fixed,
  formatEditNumber,
  formatLoadedNumber,
  formatPosition,
  leadingInteger,
  leadingNumber,
  longestPosition,
  readLeadingNumber,
} from './numbers';

describe('leading numbers of texts', () => {
  const cases: { text: string; integer: number; number: number }[] = [
    { text: '', integer: 0, number: 0 },
    { text: 'abc', integer: 0, number: 0 },
    { text: '12', integer: 12, number: 12 },
    { text: '  12abc', integer: 12, number: 12 },
    { text: '-7x', integer: -7, number: -7 },
    { text: '+3', integer: 3, number: 3 },
    { text: '3.9', integer: 3, number: 3.9 },
    { text: '.5', integer: 0, number: 0.5 },
    { text: '5.', integer: 5, number: 5 },
    { text: '-2e3kg', integer: -2, number: -2000 },
    { text: '1e', integer: 1, number: 1 },
    { text: '- 4', integer: 0, number: 0 },
    { text: '-0', integer: 0, number: 0 },
    { text: 'Infinity', integer: 0, number: 0 },
    { text: 'NaN', integer: 0, number: 0 },
    { text: '99999999999999999999', integer: 1e20, number: 1e20 },
  ];
  it.each(cases)('"$text" reads $integer and $number', ({ text, integer, number }) => {
    expect(leadingInteger(text)).toBe(integer);
    expect(leadingNumber(text)).toBe(number);
  });

  it('tells a text without a number from a zero', () => {
    expect(readLeadingNumber('x1')).toBeNull();
    expect(readLeadingNumber('')).toBeNull();
    expect(readLeadingNumber('0x1')).toBe(0);
  });
});

describe('compareNumbers', () => {
  it('orders infinities without NaN, so a sort by them keeps ties in order', () => {
    expect(compareNumbers(Infinity, Infinity)).toBe(0);
    expect(compareNumbers(-Infinity, 1)).toBe(-1);
    const keys = [Infinity, 1, -Infinity, Infinity, 0];
    expect(keys.map((k, i) => ({ k, i })).sort((a, b) => compareNumbers(a.k, b.k)).map((e) => e.i)).toEqual([2, 4, 1, 0, 3]);
  });
});

describe('fixed', () => {
  const cases: [number, number, string][] = [
    [-0.04, 1, '0.0'],
    [-0, 2, '0.00'],
    [-0.4, 0, '0'],
    [-0.06, 1, '-0.1'],
    [-263.15, 1, '-263.1'],
    [-263.15, 2, '-263.15'],
    [12, 1, '12.0'],
  ];
  it.each(cases)('%d with %d decimals reads "%s"', (n, digits, text) => {
    expect(fixed(n, digits)).toBe(text);
  });
});

describe('formatEditNumber', () => {
  const cases: [number, string][] = [
    [0.1234567, '0.123457'],
    [42, '42'],
    [0.5, '0.5'],
    [0.1, '0.1'],
    [-0, '0'],
    [123456.78, '123457'],
    [1.5e-7, '1.5e-7'],
    [1e21, '1000000000000000000000'],
    [-3, '-3'],
    [NaN, '0'],
    [Infinity, '0'],
  ];
  it.each(cases)('%d queues "%s"', (n, text) => {
    expect(formatEditNumber(n)).toBe(text);
  });
});

describe('formatLoadedNumber', () => {
  const cases: [number | null, string][] = [
    [3.5, '3.5'],
    [101.325, '101.325'],
    [1234.5, '1234.5'],
    [0.000001, '0.000001'],
    [1e-7, '1e-7'],
    [1e21, '1e+21'],
    [123456789012, '123456789012'],
    [null, ''],
  ];
  it.each(cases)('%d shows "%s"', (n, text) => {
    expect(formatLoadedNumber(n)).toBe(text);
  });
});

describe('formatPosition', () => {
  it('writes one decimal per coordinate and "—" for what is missing', () => {
    expect(formatPosition([12, 102, -5])).toBe('12.0, 102.0, -5.0');
    expect(formatPosition([-0.04, 1.25, null])).toBe('0.0, 1.3, —');
    expect(formatPosition(null)).toBe('—');
  });
});

describe('longestPosition', () => {
  const cases: { name: string; positions: ([number | null, number | null, number | null] | null)[]; longest: string }[] = [
    { name: 'NoPositions', positions: [null, null], longest: '—' },
    { name: 'OnePosition', positions: [[1, 2, 3]], longest: '1.0, 2.0, 3.0' },
    // Each coordinate's longest from a different position: the largest, or the smallest below zero.
    { name: 'ExtremesOfEachAxis', positions: [[1500.25, -3, 0], [-20, 7, 12], null], longest: '1500.3, -3.0, 12.0' },
    { name: 'NegativeZeroIsShort', positions: [[-0.04, 0, 0]], longest: '0.0, 0.0, 0.0' },
    { name: 'AnAxisWithoutNumbers', positions: [[1, null, 2]], longest: '1.0, —, 2.0' },
  ];
  it.each(cases)('$name', ({ positions, longest }) => {
    expect(longestPosition(positions)).toBe(longest);
    // As long as the longest text written one by one.
    const written = positions.map(formatPosition).reduce((a, b) => (b.length > a.length ? b : a));
    expect(longestPosition(positions).length).toBeGreaterThanOrEqual(written.length);
  });
});
