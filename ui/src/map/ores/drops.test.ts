import { describe, expect, it } from 'vitest';
import { dropEstimate } from './drops';

describe('dropEstimate', () => {
  it('counts the largest drop as max - 1 and scales by the yield', () => {
    expect(dropEstimate(1, 3, 1)).toEqual({ low: 1, high: 2, mean: 1.5 });
    expect(dropEstimate(1, 1, 2)).toEqual({ low: 2, high: 2, mean: 2 });
    expect(dropEstimate(2, 5, 5)).toEqual({ low: 10, high: 20, mean: 15 });
    expect(dropEstimate(4, 4, 1)).toEqual({ low: 4, high: 4, mean: 4 });
    // Never below min_drop, even with a yield below 1.
    expect(dropEstimate(2, 6, 0.5)).toEqual({ low: 2, high: 2.5, mean: 2.25 });
  });
});
