import { describe, expect, it } from 'vitest';
import { colorForOre, oreHash } from './oreColors';

describe('colorForOre', () => {
  it('gives the fixed colours and hashes every other name', () => {
    expect(colorForOre('Iron')).toBe('rgb(150, 90, 200)');
    expect(colorForOre('GeyserHydrogen')).toBe('rgb(255, 102, 204)');
    expect(oreHash('abc')).toBe(2309958252);
    expect(colorForOre('abc')).toBe('hsl(252deg, 70%, 60%)');
    expect(colorForOre('')).toBe('hsl(4deg, 70%, 60%)');
    // A name that is also an object property is no fixed ore.
    expect(colorForOre('constructor')).toBe(`hsl(${oreHash('constructor') % 360}deg, 70%, 60%)`);
    expect(colorForOre('Unknown (0x0000BEEF)')).toMatch(/^hsl\(\d+deg, 70%, 60%\)$/);
  });

  it('hashes UTF-16 code units, not bytes or code points', () => {
    // One astral character is two code units: the hash runs over both.
    let h = 0xcbf29ce4;
    for (const unit of [0xd83d, 0xde00]) h = Math.imul(h ^ unit, 16777619) >>> 0;
    expect(oreHash('\u{1F600}')).toBe(h);
  });
});
