import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { warmFaces, warmFonts } from './fontWarmup';

/** Every .svelte and .css file under `folder`. */
function styleFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return styleFiles(path);
    return /\.(svelte|css)$/.test(name) ? [path] : [];
  });
}

describe('the font warm-up', () => {
  it('lays the faces out a few a task in a hidden box, then takes the box away', async () => {
    const parent = document.createElement('div');
    const seen: string[][] = [];
    const turn = () => {
      const box = parent.firstElementChild as HTMLElement;
      expect(box.getAttribute('aria-hidden')).toBe('true');
      expect(box.style.visibility).toBe('hidden');
      seen.push([...box.children].map((line) => (line as HTMLElement).style.cssText));
      return Promise.resolve();
    };
    const faces = [
      { size: 12, weight: 400 },
      { size: 12, weight: 700 },
      { size: 11, weight: 400, mono: true },
    ];
    await warmFonts(parent, faces, turn, 2);
    expect(seen).toEqual([
      ['font-size: 12px; font-weight: 400;', 'font-size: 12px; font-weight: 700;'],
      ['font-size: 12px; font-weight: 400;', 'font-size: 12px; font-weight: 700;', 'font-size: 11px; font-weight: 400; font-family: var(--mono);'],
    ]);
    expect(parent.children).toHaveLength(0);
  });

  it('is left out in the test DOM, which lays nothing out', async () => {
    const parent = document.createElement('div');
    await warmFonts(parent);
    expect(parent.children).toHaveLength(0);
  });

  it('covers every font size the stylesheet sets', () => {
    const warmed = new Set(warmFaces.map((face) => face.size));
    const sizes = new Set<number>();
    for (const file of styleFiles(resolve(process.cwd(), 'src'))) {
      for (const match of readFileSync(file, 'utf8').matchAll(/font-size:\s*(\d+)px/g)) sizes.add(Number(match[1]));
    }
    expect(sizes.size).toBeGreaterThan(3);
    expect([...sizes].filter((size) => !warmed.has(size))).toEqual([]);
  });
});
