// The stress page of the map benchmarks, built once into a temporary folder
// and served to headless Chromium from there.
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const pageDir = path.dirname(fileURLToPath(import.meta.url));

/**
 * Builds the page, starts the browser and runs `use(stage)`; the browser and
 * the built page are gone afterwards, whatever `use` did. `stage.newPage()`
 * opens a 1280x800 tab that is served the built page at http://bench.test/
 * and collects the page's errors in `page.errors`.
 */
export async function withStressStage(use) {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmoor-map-bench-'));
  let browser;
  try {
    await build({
      root: pageDir,
      configFile: false,
      logLevel: 'warn',
      base: './',
      plugins: [svelte({ configFile: false, preprocess: vitePreprocess() })],
      build: { outDir, emptyOutDir: true },
    });
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
    });
    const newPage = async () => {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      await page.route('http://bench.test/**', (route) => {
        const file = path.join(outDir, new URL(route.request().url()).pathname);
        return fs.existsSync(file) ? route.fulfill({ path: file }) : route.fulfill({ status: 404 });
      });
      return page;
    };
    return await use({ newPage });
  } finally {
    await browser?.close();
    fs.rmSync(outDir, { recursive: true, force: true });
  }
}
