// The two maps on the sample save, against the native side's own answers: the
// Ores map draws the terrain and the veins around the first player and tells
// a vein under the cursor, the restore tool queues a box that Save writes to
// disk, the Battery map selects the battery clicked; both fit the smallest
// window and the default one without scrolling sideways, their toolbars
// wrapping between groups of controls, never inside one.
import type { Page } from '@playwright/test';
import { batteryAt, fitAll, placedBatteries } from '../src/map/battery';
import { compactNumber } from '../src/map/ores/oresMap';
import { Transform } from '../src/map/transform';
import type { BatteryOverlay, LoadWorldResult, SimulatedVeins, VeinRow, WorldOverlay } from '../src/types/answers';
import { expect, test, type App } from './fixtures';

/** The native side's answers for the Mars save, from a fresh state (the files as they are now). */
function truth(app: App) {
  const answers = app.invoke([
    { cmd: 'cmd_load_world', args: { savePath: app.profile.saves.mars } },
    { cmd: 'cmd_get_terrain_snapshot', args: {} },
    { cmd: 'cmd_get_world_overlay', args: {} },
    { cmd: 'cmd_get_battery_overlay', args: {} },
    { cmd: 'cmd_get_simulated_veins', args: {} },
  ]);
  const value = <T>(k: number): T => {
    const answer = answers[k];
    if (!answer.ok) throw new Error(answer.error);
    return answer.value as T;
  };
  return {
    summary: value<LoadWorldResult>(0),
    overlay: value<WorldOverlay>(2),
    batteries: value<BatteryOverlay>(3),
    // qm-invoke answers the rows as JSON rows.
    simulated: value<Omit<SimulatedVeins, 'veins'> & { veins: VeinRow[] }>(4),
  };
}

async function openTab(app: App, tab: 'terrain' | 'batteries') {
  await app.open();
  await app.pick('Mars Colony');
  await app.page.locator(`[data-tab="${tab}"]`).click();
  await expect(app.page.locator(tab === 'terrain' ? '.ores-map' : '.battery-map')).toBeVisible();
}

/** The map canvas's box in the page, its middle and its size. */
async function canvasBox(page: Page) {
  const box = (await page.locator('canvas.map-canvas').boundingBox())!;
  return { ...box, midX: box.x + box.width / 2, midY: box.y + box.height / 2 };
}

/** Where world point (x, z) lies in the page, for a map centred on (cx, cz) at m metres per pixel without pan. */
function pagePoint(box: Awaited<ReturnType<typeof canvasBox>>, cx: number, cz: number, m: number, x: number, z: number) {
  return { x: box.midX + (x - cx) / m, y: box.midY - (z - cz) / m };
}

/** The drawn colour of the map canvas at page point (x, y). */
function pixelAt(page: Page, at: { x: number; y: number }) {
  return page.evaluate(({ x, y }) => {
    const canvas = document.querySelector<HTMLCanvasElement>('canvas.map-canvas')!;
    const rect = canvas.getBoundingClientRect();
    const ratio = canvas.width / canvas.clientWidth;
    return Array.from(canvas.getContext('2d')!.getImageData(Math.floor((x - rect.left) * ratio), Math.floor((y - rect.top) * ratio), 1, 1).data);
  }, at);
}

/** Lets the map draw what has changed: two animation frames. */
async function settle(page: Page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

const near = (a: number[], b: number[], by = 2) => a.every((v, k) => Math.abs(v - b[k]) <= by);

test('the Ores tab draws the terrain and the veins around the first player, and tells the vein under the cursor', async ({ app }) => {
  const { page } = app;
  const { overlay, simulated } = truth(app);
  await openTab(app, 'terrain');
  const status = page.locator('.ores-map .status');
  const touched = `◆ ${overlay.veins.length} touched`;
  await expect(status).toHaveText(`${touched} · ${compactNumber(simulated.veins.length)} simulated`);

  // Centred on the first player, at 0.4 m/px.
  const ada = overlay.players[0];
  const coords = page.locator('.ores-map input.coord');
  await expect(coords.nth(0)).toHaveValue(String(ada.x));
  await expect(coords.nth(2)).toHaveValue(String(ada.z));
  await expect(page.getByTitle('Metres per pixel')).toHaveText('0.40 m/px');
  const box = await canvasBox(page);
  // The relief covers the middle of the map: lit terrain over the dark background
  // (shaded in turns between tasks, so it may come a few frames after the veins).
  const ground = () => pixelAt(page, { x: box.midX + 40, y: box.midY + 40 }).then((p) => p[0] + p[1] + p[2]);
  await expect.poll(ground).toBeGreaterThan(3 * 25);

  // Every ore starts hidden: the nearest recorded vein is not drawn until its ore is shown.
  const inRange = overlay.veins.filter((v) => Math.hypot(v.world_x - ada.x!, v.world_z - ada.z!) <= 100);
  expect(inRange.length).toBeGreaterThan(0);
  const vein: VeinRow = inRange[0];
  await expect(page.locator('.ores-map .ore-row.hidden')).toHaveCount(await page.locator('.ores-map .ore-row').count());
  const at = pagePoint(box, ada.x!, ada.z!, 0.4, vein.world_x, vein.world_z);
  const before = await pixelAt(page, at);
  await page.locator('.ores-map .ore-row', { hasText: vein.ore_name }).click();
  await settle(page);
  const after = await pixelAt(page, at);
  expect(after).not.toEqual(before);
  if (vein.is_surface && vein.remaining_blocks > 0 && vein.ore_name === 'Iron') expect(near(after, [150, 90, 200, 255])).toBe(true);

  await page.mouse.move(at.x + 2, at.y + 1);
  const card = page.locator('.vein-card');
  await expect(card).toContainText(vein.ore_name);
  await expect(card).toContainText(`Y = ${vein.world_y} m`);
  await expect(card).toContainText(`${vein.remaining_blocks} blocks remaining`);
  await expect(card).toContainText(`X ${vein.world_x}, Z ${vein.world_z}`);
  // A drag pans and drops the card.
  await page.mouse.down();
  await page.mouse.move(at.x + 60, at.y + 30, { steps: 4 });
  await expect(card).toHaveCount(0);
  await page.mouse.up();
  await page.getByTitle('Recenter the view').click();

  // A simulated vein of an ore the save records none of nearby, apart from the others of its ore.
  const recorded = new Set(inRange.map((v) => v.ore_name));
  const around = simulated.veins.filter((v) => Math.hypot(v.world_x - ada.x!, v.world_z - ada.z!) <= 90 && !recorded.has(v.ore_name));
  const lone = around.find((v) => around.every((w) => w === v || w.ore_name !== v.ore_name || Math.hypot(w.world_x - v.world_x, w.world_z - v.world_z) > 8));
  expect(lone, 'a lone simulated vein near the player').toBeDefined();
  const dot = pagePoint(box, ada.x!, ada.z!, 0.4, lone!.world_x, lone!.world_z);
  await page.mouse.move(dot.x, dot.y);
  await expect(card).toHaveCount(0);
  await page.locator('.ores-map .ore-row', { hasText: lone!.ore_name }).click();
  await page.mouse.move(dot.x + 1, dot.y + 1);
  await expect(card).toContainText(lone!.ore_name);
  await expect(card).toContainText(`${lone!.remaining_blocks} blocks (estimated max)`);
  await expect(card).toContainText(lone!.is_surface ? 'surface' : 'deep');
});

test('the restore tool refuses a box over structures, queues one over mined ore, and Save restores its blocks on disk', async ({ app }) => {
  const { page } = app;
  const { overlay } = truth(app);
  const mined = overlay.veins.find((v) => v.total_blocks > v.remaining_blocks && v.remaining_blocks > 0);
  expect(mined, 'the sample holds a partly mined vein').toBeDefined();
  const vein = mined!;
  const structure = overlay.structures[0];

  await app.open();
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('.settings .option').getByText('Experimental: Restore Ores tool').click();
  await app.pick('Mars Colony');
  await page.locator('[data-tab="terrain"]').click();
  await expect(page.locator('.ores-map .status')).toContainText('touched');

  const centreOn = async (x: number, z: number) => {
    for (const [k, value] of [
      [0, x],
      [2, z],
    ] as const) {
      const field = page.locator('.ores-map input.coord').nth(k);
      await field.fill('');
      await field.pressSequentially(String(value));
    }
  };
  /** A box dragged 25 px each way around the middle of the map. */
  const dragBox = async () => {
    const box = await canvasBox(page);
    await page.mouse.move(box.midX - 25, box.midY - 25);
    await page.mouse.down();
    await page.mouse.move(box.midX + 25, box.midY + 25, { steps: 5 });
    await page.mouse.up();
  };

  await page.getByText('✨ Restore ores…').click();
  await expect(page.locator('.coach')).toContainText('Restore Ores');
  await centreOn(structure.x!, structure.z!);
  await dragBox();
  const panel = page.getByRole('dialog', { name: 'Restore ores in this region?' });
  await panel.getByRole('button', { name: 'Restore ores' }).click();
  await expect(panel.locator('.blocked')).toContainText(/Region blocked by \d+ structures?\./);
  await expect(panel.getByRole('button', { name: 'Restore ores' })).toBeDisabled();
  await panel.getByRole('button', { name: 'Cancel' }).click();
  await expect(panel).toHaveCount(0);

  // The partly mined vein, its ore shown so the preview counts it.
  await centreOn(vein.world_x, vein.world_z);
  await page.getByRole('button', { name: 'Show all' }).click();
  await dragBox();
  const missing = vein.total_blocks - vein.remaining_blocks;
  await expect(panel).toContainText(`Will restore ${missing} block${missing === 1 ? '' : 's'} across 1 vein`);
  await panel.getByRole('button', { name: 'Restore ores' }).click();
  await expect(page.locator('.queued-toast')).toContainText(`✓ Queued: restore ${missing} blocks`);
  await expect(page.locator('[data-tab="terrain"] .tab-badge')).toHaveAttribute('title', '1 pending edit');

  await page.locator('.save-btn').click();
  await expect(page.locator('.save-toast')).toContainText(`${missing} blocks`);
  const restored = truth(app).overlay.veins.find((v) => v.world_x === vein.world_x && v.world_z === vein.world_z && v.ore_name === vein.ore_name);
  expect(restored?.remaining_blocks).toBe(vein.total_blocks);
});

test('the Battery map fits its batteries and selects the one clicked, not one panned over', async ({ app }) => {
  const { page } = app;
  const { batteries } = truth(app);
  const placed = placedBatteries(batteries.batteries);
  expect(placed.length).toBeGreaterThan(1);
  await openTab(app, 'batteries');
  await expect(page.locator('.battery-map .count')).toHaveText(`${placed.length} of ${placed.length} batteries`);
  const box = await canvasBox(page);
  const fit = fitAll(placed, box.width, box.height);
  await expect(page.getByTitle('Metres per pixel')).toHaveText(`${fit.m.toFixed(2)} m/px`);
  const t = new Transform(box.width, box.height, fit.centerX, fit.centerZ, 0, 0, fit.m);

  const target = placed[placed.length - 1];
  const at = { x: box.x + t.screenX(target.x) + 1, y: box.y + t.screenY(target.z) };
  const expected = batteryAt(at.x - box.x, at.y - box.y, t, placed)!;
  await page.mouse.click(at.x, at.y);
  const panel = page.locator('.battery-map .selection');
  await expect(panel).toContainText(`Ref ${expected.reference_id}`);

  // A press that travels 3 px pans and keeps the selection.
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 23, box.y + 20, { steps: 3 });
  await page.mouse.up();
  await expect(panel).toContainText(`Ref ${expected.reference_id}`);
  // A click where no battery is clears it.
  await page.mouse.click(box.x + 10, box.y + box.height - 10);
  await expect(panel).toHaveCount(0);
  await expect(page.locator('.battery-map .hint')).toHaveText('Click a battery to select.');
});

/** The smallest window and the default one. */
const windowSizes = [
  { width: 900, height: 600 },
  { width: 1280, height: 800 },
];

/**
 * Fails unless neither the page nor the main area scrolls sideways, the map
 * stage and the legend lie inside the window, and every control of the
 * toolbar lies wholly inside it.
 */
async function expectMapFits(page: Page, state: string) {
  for (const size of windowSizes) {
    await page.setViewportSize(size);
    await settle(page);
    const problems = await page.evaluate(() => {
      const out: string[] = [];
      const main = document.querySelector('.main')!;
      if (main.scrollWidth > main.clientWidth) out.push(`the main area scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);
      if (document.documentElement.scrollWidth > innerWidth) out.push('the page scrolls sideways');
      const inside = (element: Element, name: string) => {
        const box = element.getBoundingClientRect();
        if (box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
          out.push(`${name} lies at x ${box.left}..${box.right}, y ${box.top}..${box.bottom}`);
        }
        return box;
      };
      const stage = inside(document.querySelector('.map-stage')!, 'the stage');
      if (stage.width < 200 || stage.height < 200) out.push(`the stage is only ${stage.width} × ${stage.height}`);
      const legend = inside(document.querySelector('.map-legend')!, 'the legend');
      if (Math.round(legend.width) !== 220) out.push(`the legend is ${legend.width} px wide`);
      for (const control of document.querySelectorAll('.map-toolbar button, .map-toolbar input, .map-toolbar select')) {
        inside(control, `${control.tagName.toLowerCase()} ${control.textContent?.trim() || control.className}`);
      }
      const panel = document.querySelector('.restore-panel');
      if (panel !== null) {
        const box = panel.getBoundingClientRect();
        if (box.left < stage.left || box.right > stage.right || box.top < stage.top || box.bottom > stage.bottom) out.push('the restore panel leaves the stage');
      }
      return out;
    });
    expect(problems, `${state} at ${size.width}x${size.height}`).toEqual([]);
  }
}

/** Turns the restore tool on in Settings and opens the Ores map of the Mars save, its overlay loaded. */
async function openOresWithRestoreTool(app: App) {
  const { page } = app;
  await app.open();
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('.settings .option').getByText('Experimental: Restore Ores tool').click();
  await page.getByRole('button', { name: 'Settings' }).click();
  await app.pick('Mars Colony');
  await page.locator('[data-tab="terrain"]').click();
  await expect(page.locator('.ores-map .status')).toContainText('touched');
}

test('both maps fit the smallest window and the default one without scrolling sideways', async ({ app }) => {
  const { page } = app;
  await openOresWithRestoreTool(app);
  await expectMapFits(page, 'the Ores map');

  await page.getByText('✨ Restore ores…').click();
  const box = await canvasBox(page);
  await page.mouse.move(box.midX - 30, box.midY - 30);
  await page.mouse.down();
  await page.mouse.move(box.midX + 30, box.midY + 30, { steps: 4 });
  await page.mouse.up();
  await expect(page.locator('.restore-panel')).toBeVisible();
  await expectMapFits(page, 'the Ores map with the restore panel');

  await page.locator('[data-tab="batteries"]').click();
  await expect(page.locator('.battery-map .count')).toContainText('batteries');
  await expectMapFits(page, 'the Battery map');
});

/** What is wrong with the toolbar's groups and its end group; `button` is the recentring button's class. */
function toolbarProblems(page: Page, button: string) {
  return page.evaluate((button) => {
    const out: string[] = [];
    const boxOf = (element: Element) => element.getBoundingClientRect();
    const middle = (box: DOMRect) => box.top + box.height / 2;
    const name = (element: Element) => element.textContent?.trim() || element.className;
    const groups = [...document.querySelectorAll('.map-toolbar .group, .map-toolbar .zoom-group')];
    for (const group of groups) {
      const parts = [...group.children].map(boxOf).filter((box) => box.width > 0);
      const lines = new Set(parts.map((box) => Math.round(middle(box) / 8)));
      if (Math.max(...parts.map(middle)) - Math.min(...parts.map(middle)) > 6) {
        out.push(`the group "${name(group)}" breaks over ${lines.size} lines`);
      }
    }
    const recentre = document.querySelector(`.map-toolbar button.${button}`);
    const zoom = document.querySelector('.map-toolbar .zoom-group');
    if (recentre === null || zoom === null) return [...out, 'no recentring button or no zoom group'];
    const r = boxOf(recentre);
    const z = boxOf(zoom);
    const row = boxOf(zoom.closest('.row')!);
    if (Math.abs(middle(r) - middle(z)) > 6) out.push(`"${name(recentre)}" at y ${middle(r)}, the zoom at y ${middle(z)}`);
    if (z.left < r.right || z.left - r.right > 16) out.push(`the zoom starts at x ${z.left}, "${name(recentre)}" ends at x ${r.right}`);
    if (row.right - z.right > 1) out.push(`the zoom ends at x ${z.right}, the row at x ${row.right}`);
    return out;
  }, button);
}

async function expectToolbarGroups(page: Page, map: string, button: string) {
  for (const size of windowSizes) {
    await page.setViewportSize(size);
    await settle(page);
    expect(await toolbarProblems(page, button), `${map} at ${size.width}x${size.height}`).toEqual([]);
  }
}

test('the map toolbars wrap between groups and keep the zoom beside "Recenter" and "Fit all", at the right', async ({ app }) => {
  const { page } = app;
  await openOresWithRestoreTool(app);
  await expect(page.locator('.ores-map .restore-btn')).toBeVisible();
  await expectToolbarGroups(page, 'the Ores map with the restore tool', 'recenter');

  await page.locator('[data-tab="batteries"]').click();
  await expect(page.locator('.battery-map .count')).toContainText('batteries');
  await expectToolbarGroups(page, 'the Battery map', 'fit');
});

test('a radius typed past the range is brought to 1000 when the field is left, and the field shows it whole', async ({ app }) => {
  const { page } = app;
  await page.setViewportSize({ width: 900, height: 600 });
  await openTab(app, 'terrain');
  const radius = page.getByLabel('Radius', { exact: true }).and(page.locator('input[type=number]'));
  const slider = page.locator('.radius-slider');
  await radius.fill('');
  await radius.pressSequentially('5000');
  await expect(slider).toHaveValue('1000');
  await radius.press('Tab');
  await expect(radius).toHaveValue('1000');
  await expect(slider).toHaveValue('1000');
  // Four digits fit beside the spin buttons: the text does not scroll inside the field (at 56 px it did).
  const fits = await radius.evaluate((input: HTMLInputElement) => {
    return { scroll: input.scrollWidth, client: input.clientWidth };
  });
  expect(fits.scroll).toBeLessThanOrEqual(fits.client);
});
