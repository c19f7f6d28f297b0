// The map canvas in a real browser: backing store, relief, wheel zoom about
// the cursor with at most one redraw per frame, drag pan and click, and the
// region texture read back with the file's own colours. It runs on a page of
// its own (map-canvas/), built here; no native program is needed.
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { expect, test, type Page } from '@playwright/test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { build } from 'vite';
import { uiDir } from './harness';

test.describe.configure({ mode: 'serial' });

let outDir = '';

test.beforeAll(async () => {
  outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmoor-map-canvas-'));
  await build({
    root: path.join(uiDir, 'e2e', 'map-canvas'),
    configFile: false,
    logLevel: 'warn',
    base: './',
    plugins: [svelte({ configFile: false, preprocess: vitePreprocess() })],
    build: { outDir, emptyOutDir: true },
  });
});

test.afterAll(() => fs.rmSync(outDir, { recursive: true, force: true }));

async function open(page: Page) {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.route('http://map.test/**', (route) => {
    const file = path.join(outDir, new URL(route.request().url()).pathname);
    return fs.existsSync(file) ? route.fulfill({ path: file }) : route.fulfill({ status: 404 });
  });
  await page.goto('http://map.test/index.html');
  await page.waitForFunction(() => (window as unknown as Harness).harness?.redraws.length > 0);
  return errors;
}

interface Harness {
  harness: {
    viewport: { m: number; panX: number; panY: number; transform(w: number, h: number): { screenToWorld(sx: number, sy: number): [number, number]; worldToScreen(x: number, z: number): [number, number] } };
    regions: { load(snapshot: unknown): Promise<void>; regionAt(x: number, z: number): { display_name: string } | null };
    snapshot: unknown;
    redraws: number[];
    frames: number;
    hover: { sx: number; sy: number } | null;
    clicks: number;
    showRegions(on: boolean): void;
  };
}

/** The canvas's pixel at CSS point (x, y), as drawn. */
function pixelAt(page: Page, x: number, y: number) {
  return page.evaluate(
    ([px, py]) => {
      const canvas = document.querySelector('canvas')!;
      const ratio = canvas.width / canvas.clientWidth;
      return Array.from(canvas.getContext('2d')!.getImageData(Math.floor(px * ratio), Math.floor(py * ratio), 1, 1).data);
    },
    [x, y],
  );
}

/** Waits until no redraw is pending: two frames without a new one. */
async function settle(page: Page) {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        let last = -1;
        const check = () => {
          const count = (window as unknown as Harness).harness.redraws.length;
          if (count === last) resolve();
          else {
            last = count;
            requestAnimationFrame(() => requestAnimationFrame(check));
          }
        };
        check();
      }),
  );
}

test.describe('map canvas', () => {
  test.use({ deviceScaleFactor: 1.5 });

  test('sizes its backing store by the pixel ratio and draws the relief inside the world only', async ({ page }) => {
    const errors = await open(page);
    const size = await page.evaluate(() => {
      const canvas = document.querySelector('canvas')!;
      return [canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight];
    });
    expect(size).toEqual([960, 600, 640, 400]);
    // Zoomed out so the 512 m world covers the middle 256 px of the canvas.
    await page.evaluate(() => (window as unknown as Harness).harness.viewport.m = 2);
    await settle(page);
    const inside = await pixelAt(page, 320 + 60, 200 + 70);
    const outside = await pixelAt(page, 20, 200);
    expect(outside).toEqual([0, 0, 0, 217]);
    // The relief at alpha 0.8 over the background at 0.85: 1 - 0.15 × 0.2 = 0.97.
    expect(inside[3]).toBeGreaterThanOrEqual(246);
    expect(inside[0] + inside[1] + inside[2]).toBeGreaterThan(60);
    expect(errors).toEqual([]);
  });

  test('zooms about the cursor with the wheel, the page still, at most one redraw per frame', async ({ page }) => {
    await open(page);
    const box = (await page.locator('canvas').boundingBox())!;
    const cursor = { x: 450, y: 120 };
    await page.mouse.move(box.x + cursor.x, box.y + cursor.y);
    const before = await page.evaluate(
      ([sx, sy]) => {
        const h = (window as unknown as Harness).harness;
        return { world: h.viewport.transform(640, 400).screenToWorld(sx, sy), frames: h.frames, redraws: h.redraws.length };
      },
      [cursor.x, cursor.y],
    );
    // The browser scales the wheel's travel by the pixel ratio: sum what the canvas is given.
    await page.evaluate(() => {
      const w = window as unknown as { travel: number };
      w.travel = 0;
      document.querySelector('canvas')!.addEventListener('wheel', (event) => (w.travel += event.deltaY));
    });
    for (let step = 0; step < 12; step += 1) await page.mouse.wheel(0, step < 6 ? 100 : -50);
    await settle(page);
    const after = await page.evaluate(
      ([x, z]) => {
        const h = (window as unknown as Harness).harness;
        const travel = (window as unknown as { travel: number }).travel;
        return { screen: h.viewport.transform(640, 400).worldToScreen(x, z), m: h.viewport.m, travel, frames: h.frames, redraws: h.redraws.length, scrollY: window.scrollY };
      },
      before.world,
    );
    expect(after.travel).toBeGreaterThan(0);
    expect(after.m).toBeCloseTo(0.5 * 1.1 ** (after.travel / 100), 6);
    expect(after.screen[0]).toBeCloseTo(cursor.x, 6);
    expect(after.screen[1]).toBeCloseTo(cursor.y, 6);
    expect(after.scrollY).toBe(0);
    expect(after.redraws - before.redraws).toBeGreaterThan(0);
    expect(after.redraws - before.redraws).toBeLessThanOrEqual(after.frames - before.frames + 1);
  });

  test('pans with a drag, drops the hover meanwhile, and takes a press without travel as a click', async ({ page }) => {
    await open(page);
    const box = (await page.locator('canvas').boundingBox())!;
    await page.mouse.move(box.x + 100, box.y + 100);
    await expect.poll(() => page.evaluate(() => (window as unknown as Harness).harness.hover)).toEqual({ sx: 100, sy: 100 });
    await page.mouse.down();
    await page.mouse.move(box.x + 150, box.y + 80, { steps: 5 });
    expect(await page.evaluate(() => (window as unknown as Harness).harness.hover)).toBeNull();
    await page.mouse.up();
    const pan = await page.evaluate(() => {
      const v = (window as unknown as Harness).harness.viewport;
      return [v.panX, v.panY];
    });
    expect(pan).toEqual([50, -20]);
    expect(await page.evaluate(() => (window as unknown as Harness).harness.clicks)).toBe(0);
    await page.mouse.click(box.x + 300, box.y + 300);
    expect(await page.evaluate(() => (window as unknown as Harness).harness.clicks)).toBe(1);
  });

  test('reads the region texture with the colours of the file, not colour-managed', async ({ page }) => {
    await open(page);
    // A 2 × 2 texture with a gamma chunk that colour management would apply.
    const colors = [
      [200, 30, 90],
      [12, 180, 40],
      [90, 90, 250],
      [0, 0, 0],
    ];
    const png = pngWithGamma(2, 2, colors, 100000);
    const regions = colors.slice(0, 3).map(([r, g, b], k) => ({ id: `r${k}`, display_name: `Region ${k}`, r, g, b }));
    const names = await page.evaluate(
      async ([base64, list]) => {
        const h = (window as unknown as Harness).harness;
        const snapshot = h.snapshot as { deep_miner_regions: unknown };
        await h.regions.load({ ...snapshot, deep_miner_regions: { pixel_width: 2, pixel_height: 2, png_base64: base64, regions: list } });
        h.showRegions(true);
        // Top left, top right, bottom left, bottom right of the 512 m world.
        return [
          [-200, 100],
          [100, 100],
          [-200, -200],
          [100, -200],
        ].map(([x, z]) => h.regions.regionAt(x, z)?.display_name ?? null);
      },
      [png.toString('base64'), regions] as const,
    );
    expect(names).toEqual(['Region 0', 'Region 1', 'Region 2', null]);
  });
});

/** A PNG of RGB pixels (row-major, top row first) with a gAMA chunk. */
function pngWithGamma(width: number, height: number, pixels: number[][], gamma: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const gama = Buffer.alloc(4);
  gama.writeUInt32BE(gamma);
  const rows: number[] = [];
  for (let y = 0; y < height; y += 1) rows.push(0, ...pixels.slice(y * width, (y + 1) * width).flat());
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('gAMA', gama),
    chunk('IDAT', zlib.deflateSync(Buffer.from(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
