// The Ores map's redraw on a stress world in headless Chromium: 512² heights,
// 50k simulated veins and then the game's 2.35M (as columns, as the page
// receives them), 1.5k recorded veins, 30k structures, regions on, the
// radius at 1000 m and every ore shown. It pans for a number of frames at
// three zooms and sweeps the wheel out and in, and prints per scenario the
// p50 and p95 of each redraw (drawing, and drawing plus rasterising, forced
// by reading a pixel back), the interval between animation frames, and the
// most redraws any one frame got. The floor, measured in the same run, is the
// least a frame of this map draws: the background and the relief blit,
// rasterised the same way. Nothing about time is asserted.
//
//   node bench/map-redraw.mjs [--smoke]   (--smoke: a small world, few frames)

import os from 'node:os';

import { withStressStage } from './ores-map/stage.mjs';

const smoke = process.argv.includes('--smoke');
const frames = smoke ? 20 : 300;
const zooms = [0.25, 1, 4];

function load() {
  const [one, five] = os.loadavg();
  return `load average ${one.toFixed(2)} (1 min), ${five.toFixed(2)} (5 min) on ${os.cpus().length} cores`;
}

function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const ms = (v) => `${v.toFixed(2)} ms`;

console.log(`map-redraw${smoke ? ' --smoke' : ''}: ${load()} at the start`);
await withStressStage(async ({ newPage }) => {
  // The stress world with 50k simulated veins, then (not in a smoke run) with
  // the 2.35M that the game's own rules place.
  const densities = smoke ? [['?smoke', 'smoke world']] : [['', '50k simulated veins'], ['?game', '2.35M simulated veins']];
  for (const [query, label] of densities) {
    const page = await newPage();
    const errors = page.errors;
    await page.goto(`http://bench.test/index.html${query}`);
    await page.waitForFunction(() => window.bench?.redraws.length > 0, null, { timeout: 120_000 });

    // As a user would set the map up: the widest radius, every ore, the regions.
    await page.locator('input.radius').fill('1000');
    await page.getByRole('button', { name: 'Show all' }).click();
    await page.getByLabel('Deep Miner Regions').check();
    await page.locator('.regions-head .on').waitFor();
    const size = await page.evaluate(() => {
      const canvas = document.querySelector('canvas.map-canvas');
      return `${canvas.clientWidth} × ${canvas.clientHeight} CSS px`;
    });
    console.log(`${label}: canvas ${size}, ${frames} frames per scenario`);

    /** Runs `scenario` in the page, one step per animation frame, and sums up the redraws it caused. */
    async function measure(name, scenario, args) {
      const result = await page.evaluate(
        async ([source, args, frames]) => {
          const bench = window.bench;
          const canvas = document.querySelector('canvas.map-canvas');
          const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
          // Two quiet frames, then only this scenario's redraws count.
          await nextFrame();
          await nextFrame();
          bench.redraws.length = 0;
          const step = new Function('canvas', 'i', 'frames', 'args', source);
          const stamps = [];
          const firstFrame = bench.frame;
          for (let i = 0; i < frames; i += 1) {
            stamps.push(await nextFrame());
            step(canvas, i, frames, args);
          }
          await nextFrame();
          await nextFrame();
          const perFrame = new Map();
          for (const r of bench.redraws) perFrame.set(r.frame, (perFrame.get(r.frame) ?? 0) + 1);
          return {
            redraws: bench.redraws.map((r) => ({ ms: r.ms, flush: r.flush })),
            intervals: stamps.slice(1).map((t, k) => t - stamps[k]),
            frames: bench.frame - firstFrame,
            mostPerFrame: Math.max(0, ...perFrame.values()),
          };
        },
        [scenario, args, frames],
      );
      const drawing = result.redraws.map((r) => r.ms);
      const total = result.redraws.map((r) => r.ms + r.flush);
      console.log(
        `${name.padEnd(22)} ${String(result.redraws.length).padStart(4)} redraws in ${result.frames} frames (at most ${result.mostPerFrame} per frame); ` +
          `redraw p50 ${ms(quantile(drawing, 0.5))} p95 ${ms(quantile(drawing, 0.95))}; ` +
          `with rasterising p50 ${ms(quantile(total, 0.5))} p95 ${ms(quantile(total, 0.95))}; ` +
          `frame interval p50 ${ms(quantile(result.intervals, 0.5))} p95 ${ms(quantile(result.intervals, 0.95))}`,
      );
      return { p50: quantile(total, 0.5), mostPerFrame: result.mostPerFrame };
    }

    // A wheel event over the middle of the canvas that takes the scale to `m`.
    const zoomTo = `
      const rect = canvas.getBoundingClientRect();
      const m = parseFloat(document.querySelector('[title="Metres per pixel"]').textContent);
      const deltaY = (100 * Math.log(args.m / m)) / Math.log(1.1);
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY, clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2, bubbles: true, cancelable: true }));
    `;
    // A drag that swings 300 px each way across and 200 px up and down, one move per frame.
    const pan = `
      const rect = canvas.getBoundingClientRect();
      const x0 = rect.left + rect.width / 2;
      const y0 = rect.top + rect.height / 2;
      const at = (k) => ({ clientX: x0 + 300 * Math.sin((2 * Math.PI * k) / 150), clientY: y0 + 200 * Math.sin((2 * Math.PI * k) / 100), pointerId: 1, button: 0, bubbles: true });
      if (i === 0) canvas.dispatchEvent(new PointerEvent('pointerdown', at(0)));
      canvas.dispatchEvent(new PointerEvent('pointermove', at(i + 1)));
      if (i === frames - 1) canvas.dispatchEvent(new PointerEvent('pointerup', at(i + 1)));
    `;
    // Out for half the frames, back in for the rest, the cursor off the middle.
    const sweep = `
      const rect = canvas.getBoundingClientRect();
      const deltaY = i < frames / 2 ? 40 : -40;
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY, clientX: rect.left + rect.width * 0.6, clientY: rect.top + rect.height * 0.4, bubbles: true, cancelable: true }));
    `;

    let worst = 0;
    const figures = [];
    for (const m of zooms) {
      await page.evaluate(
        ([source, args]) => new Function('canvas', 'i', 'frames', 'args', source)(document.querySelector('canvas.map-canvas'), 0, 1, args),
        [zoomTo, { m }],
      );
      const shown = await page.getByTitle('Metres per pixel').textContent();
      const figure = await measure(`pan at ${shown}`, pan, {});
      figures.push(figure);
      worst = Math.max(worst, figure.mostPerFrame);
    }
    const sweepFigure = await measure('wheel sweep', sweep, {});
    worst = Math.max(worst, sweepFigure.mostPerFrame);
    const note = await page.locator('.dots-note').textContent().catch(() => null);
    if (note !== null) console.log(`legend: ${note}`);

    // The floor: the background and the relief stretched over the world, on a canvas of the same size.
    const floor = await page.evaluate(async (frames) => {
      const shown = document.querySelector('canvas.map-canvas');
      const canvas = Object.assign(document.createElement('canvas'), { width: shown.width, height: shown.height });
      document.body.append(canvas);
      const ctx = canvas.getContext('2d');
      const { world } = window.bench;
      const { width, height, heights } = world.snapshot.heightmap;
      const image = new OffscreenCanvas(width, height);
      const pixels = new ImageData(width, height);
      for (let k = 0; k < heights.length; k += 1) pixels.data.set([heights[k] & 255, 90, 120, 255], k * 4);
      image.getContext('2d').putImageData(pixels, 0, 0);
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const times = [];
      for (let i = 0; i < frames; i += 1) {
        await nextFrame();
        const started = performance.now();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.fillStyle = 'rgba(0, 0, 0, 0.85)';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.globalAlpha = 0.8;
        ctx.imageSmoothingQuality = 'low';
        // The world at 1 m/px.
        const side = 4096;
        ctx.drawImage(image, -side / 2 + (i % 60) * 4, -side / 2, side, side);
        ctx.globalAlpha = 1;
        ctx.getImageData(0, 0, 1, 1);
        times.push(performance.now() - started);
      }
      canvas.remove();
      return times;
    }, frames);
    const floorP50 = quantile(floor, 0.5);
    console.log(`floor (background + relief blit) p50 ${ms(floorP50)} p95 ${ms(quantile(floor, 0.95))}`);
    for (const [k, figure] of figures.entries()) console.log(`ratio to floor, pan ${k + 1}: ${(figure.p50 / floorP50).toFixed(2)}`);
    console.log(`ratio to floor, wheel sweep: ${(sweepFigure.p50 / floorP50).toFixed(2)}`);
    console.log(`most redraws in one animation frame: ${worst}`);
    if (errors.length > 0) throw new Error(`the page failed: ${errors.join('; ')}`);
    await page.close();
  }
  console.log(`map-redraw: ${load()} at the end`);
});
