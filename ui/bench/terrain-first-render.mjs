// The main thread while the Ores map first renders its terrain, in headless
// Chromium: the stress world of the map benchmark (512² heights, regions),
// generated in the page, once without markers (the terrain's own cost) and
// once with the 50k simulated veins, 1.5k recorded ones and 30k structures;
// for each, every long task (over 50 ms, as the browser's
// long-task observer reports them) from the first animation frame after it on, for
// three seconds, and the longest of them. Nothing about time is asserted.
//
//   node bench/terrain-first-render.mjs

import os from 'node:os';

import { withStressStage } from './ores-map/stage.mjs';

const [one] = os.loadavg();
console.log(`terrain-first-render: load average ${one.toFixed(2)} (1 min) on ${os.cpus().length} cores at the start`);
await withStressStage(async ({ newPage }) => {
  for (const [query, label] of [['?terrain', 'terrain alone'], ['', 'terrain and markers']]) {
    const page = await newPage();
    const errors = page.errors;
    // Installed before the page's own scripts: the long tasks, and when the
    // first animation frame after the world was generated ran.
    await page.addInitScript(() => {
      const watch = { tasks: [], firstFrame: null };
      window.terrainWatch = watch;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) watch.tasks.push({ start: entry.startTime, ms: entry.duration });
      }).observe({ type: 'longtask', buffered: true });
      const look = () => {
        if (window.bench === undefined) requestAnimationFrame(look);
        else watch.firstFrame = performance.now();
      };
      requestAnimationFrame(look);
    });
    await page.goto(`http://bench.test/index.html${query}`);
    await page.waitForFunction(() => window.terrainWatch.firstFrame !== null && window.bench?.redraws.length > 0, null, { timeout: 120_000 });
    await page.waitForTimeout(3000);
    const watch = await page.evaluate(() => window.terrainWatch);
    // The generating task has ended before that frame; the frame's own task may have begun a little earlier.
    const after = watch.tasks.filter((t) => t.start + t.ms > watch.firstFrame);
    const generation = watch.tasks.filter((t) => t.start + t.ms <= watch.firstFrame);
    console.log(`${label}: generating the world: ${generation.map((t) => `${t.ms.toFixed(0)} ms`).join(', ') || 'no long task'}`);
    console.log(`${label}: long tasks from the first frame on: ${after.map((t) => `${t.ms.toFixed(0)} ms at ${(t.start - watch.firstFrame).toFixed(0)} ms`).join(', ') || 'none'}`);
    console.log(`${label}: longest main-thread stretch from the first frame on: ${after.length ? Math.max(...after.map((t) => t.ms)).toFixed(0) + ' ms' : 'under 50 ms'}`);
    await page.close();
    if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  }
});
