import { describe, expect, it } from 'vitest';
import { rowWindow } from './virtualRows';

describe('rowWindow', () => {
  const cases: { name: string; count: number; scrollTop: number; viewport: number; start: number; end: number }[] = [
    { name: 'the top of a long list', count: 50_000, scrollTop: 0, viewport: 240, start: 0, end: 21 },
    { name: 'the middle', count: 50_000, scrollTop: 24_000, viewport: 240, start: 990, end: 1021 },
    { name: 'the very end', count: 50_000, scrollTop: 50_000 * 24 - 240, viewport: 240, start: 49_979, end: 50_000 },
    { name: 'scrolled past the end of a list that got shorter', count: 30, scrollTop: 24_000, viewport: 240, start: 9, end: 30 },
    { name: 'a list shorter than the viewport', count: 5, scrollTop: 0, viewport: 240, start: 0, end: 5 },
    { name: 'an empty list', count: 0, scrollTop: 100, viewport: 240, start: 0, end: 0 },
    { name: 'an unmeasured viewport still draws a row', count: 100, scrollTop: 0, viewport: 0, start: 0, end: 11 },
  ];
  it.each(cases)('$name', ({ count, scrollTop, viewport, start, end }) => {
    const window = rowWindow(count, 24, scrollTop, viewport);
    expect([window.start, window.end]).toEqual([start, end]);
    expect(window.before).toBe(start * 24);
    expect(window.after).toBe((count - end) * 24);
  });

  it('reaches every row of the list when scrolled step by step', () => {
    const count = 1000;
    const seen = new Set<number>();
    for (let top = 0; top <= count * 24 - 300; top += 300) {
      const { start, end } = rowWindow(count, 24, top, 300);
      for (let i = start; i < end; i += 1) seen.add(i);
    }
    const last = rowWindow(count, 24, count * 24 - 300, 300);
    for (let i = last.start; i < last.end; i += 1) seen.add(i);
    expect(seen.size).toBe(count);
  });
});
