import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Scheduler } from '../../shared/scheduler';
import { FakeHost } from '../../testing/fakeScheduler';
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
  it('lays the faces out one a slice of background work in a hidden box, then takes the box away', async () => {
    const parent = document.createElement('div');
    const host = new FakeHost();
    const faces = [
      { size: 12, weight: 400 },
      { size: 11, weight: 400, mono: true },
    ];
    const done = warmFonts(parent, faces, new Scheduler(host));
    const box = parent.firstElementChild as HTMLElement;
    expect([box.getAttribute('aria-hidden'), box.style.visibility]).toEqual(['true', 'hidden']);
    const seen: string[][] = [];
    while (host.runTasks() > 0) seen.push([...box.children].map((line) => (line as HTMLElement).style.cssText));
    await done;
    expect(seen.slice(0, 2)).toEqual([
      ['font-size: 12px; font-weight: 400;'],
      ['font-size: 12px; font-weight: 400;', 'font-size: 11px; font-weight: 400; font-family: var(--mono);'],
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
