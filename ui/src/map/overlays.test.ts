import { describe, expect, it } from 'vitest';
import { recordingContext } from '../testing/recordingContext';
import { drawCompassRose, drawScaleBar, niceScaleLength } from './overlays';

describe('niceScaleLength', () => {
  it('gives 1, 2 or 5 × 10^k, rounding up to the next power of ten', () => {
    const rows = [
      [0.2, 1],
      [6, 5],
      [30, 20],
      [48, 50],
      [96, 100],
      [120, 100],
      [149, 100],
      [150, 200],
      [349, 200],
      [350, 500],
      [749, 500],
      [750, 1000],
      [6000, 5000],
    ];
    for (const [v, length] of rows) expect(niceScaleLength(v)).toBe(length);
  });
});

describe('drawScaleBar', () => {
  it('draws the bar with its label and length by scale', () => {
    const rows = [
      { m: 0.05, label: '5 m', px: 100 },
      { m: 0.25, label: '20 m', px: 80 },
      { m: 0.4, label: '50 m', px: 125 },
      { m: 1, label: '100 m', px: 100 },
      { m: 50, label: '5000 m', px: 100 },
    ];
    for (const row of rows) {
      const rec = recordingContext();
      drawScaleBar(rec.ctx, 600, row.m);
      const y = 578;
      expect(rec.calls('moveTo')[0]).toEqual([16, y]);
      const end = rec.calls('lineTo')[0] as number[];
      expect(end[0] - 16).toBeCloseTo(row.px, 9);
      expect(end[1]).toBe(y);
      // Ticks at both ends, 4 px up and down.
      expect(rec.calls('moveTo')).toHaveLength(3);
      const [text, x, baseline] = rec.calls('fillText')[0] as [string, number, number];
      expect(text).toBe(row.label);
      expect(x).toBeCloseTo(16 + row.px / 2, 9);
      expect(baseline).toBe(y + 14);
      expect(rec.sets('textAlign')).toEqual(['center', 'start']);
    }
  });

  it('keeps every bar between 68 and 172 px over the zoom range', () => {
    for (let m = 0.05; m <= 50; m *= 1.07) {
      const px = niceScaleLength(120 * m) / m;
      expect(px).toBeGreaterThan(68);
      expect(px).toBeLessThanOrEqual(172);
    }
  });
});

describe('drawCompassRose', () => {
  it('draws the arms and the letters near the upper right corner', () => {
    const rec = recordingContext();
    drawCompassRose(rec.ctx, 800);
    expect(rec.calls('moveTo')).toEqual([
      [770, 44],
      [756, 30],
    ]);
    expect(rec.calls('lineTo')).toEqual([
      [770, 16],
      [784, 30],
    ]);
    expect(rec.calls('fillText')).toEqual([
      ['Z+', 770, 12],
      ['X+', 788, 34],
    ]);
    expect(rec.sets('textAlign')).toEqual(['center', 'start']);
  });
});
