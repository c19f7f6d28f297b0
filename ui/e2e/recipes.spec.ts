// The recipe tools on the sample installation's recipe files, through the
// real dispatcher: the Recipes view's producer links and the Build list's
// totals. Neither needs a loaded save.
import type { Locator, Page } from '@playwright/test';
import { expect, test, type App } from './fixtures';

async function openTab(page: Page, id: string) {
  await page.locator(`[data-tab="${id}"]`).click();
}

/** Opens the Build list; gives its add box. */
async function openBuildList(app: App) {
  await app.open();
  await openTab(app.page, 'buildlist');
  return app.page.getByPlaceholder('Add item (e.g. ItemKitSolarPanel)');
}

/** Adds an output as the user does: typed into the box, then Enter. */
async function typeTarget(box: Locator, output: string) {
  await box.pressSequentially(output);
  await box.press('Enter');
}

/** A table's body rows as their cells' texts, trimmed. */
function cells(page: Page, table: string) {
  return page
    .locator(`${table} tbody tr`)
    .evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent!.trim())));
}

test('a producer badge selects the recipe that makes the ingredient, shown even while the filter hides it', async ({ app }) => {
  const { page } = app;
  await app.open();
  await openTab(page, 'recipes');

  const panel = page.locator('.recipes .detail');
  const search = page.getByPlaceholder('Search…');
  await search.pressSequentially('kitwall');
  await expect(page.locator('.recipes tbody tr.row')).toHaveCount(1);
  await page.locator('.recipes tbody tr.row').click();
  await expect(panel.locator('.title')).toHaveText('ItemKitWall');
  await expect(panel.locator('.made-in')).toHaveText('▣ Structure kit · Made in Autolathe');

  // Sheets are made in the Autolathe; the badge says so and leads there.
  const sheets = panel.locator('.ingredients li', { hasText: 'ItemSteelSheets' });
  const badge = sheets.locator('.producer');
  await expect(badge).toHaveText('Autolathe');
  await expect(badge).toHaveAttribute('title', 'Crafted in Autolathe as ItemSteelSheets');
  await badge.click();
  await expect(panel.locator('.title')).toHaveText('ItemSteelSheets');
  // The producer is not among the filtered rows: nothing is highlighted.
  await expect(page.locator('.recipes tr.row.selected')).toHaveCount(0);
  await expect(page.locator('.recipes .count')).toHaveText(/^1 of \d+$/);

  // "Steel" is made as ItemSteelIngot, by the first recipe in the list that makes it.
  const steel = panel.locator('.ingredients li', { hasText: 'Steel' }).locator('.producer');
  await expect(steel).toHaveAttribute('title', 'Crafted in Furnace as ItemSteelIngot');
  await steel.click();
  await expect(panel.locator('.title')).toHaveText('ItemSteelIngot');
  await expect(panel.locator('.conditions li')).toHaveText(['🌡 Temp ≥ 900 K', '🌡 Pressure ≥ 1000 kPa']);

  // A search that lets it through shows its row highlighted: that recipe's,
  // not the Arc Furnace's of the same output.
  await search.fill('');
  await search.pressSequentially('steelingot');
  await expect(page.locator('.recipes tbody tr.row')).toHaveText([/ItemSteelIngot\s*Furnace/, /ItemSteelIngot\s*Arc Furnace/]);
  await expect(page.locator('.recipes tr.row.selected')).toHaveText(/ItemSteelIngot\s*Furnace/);
});

test('a build list of two kits shows their intermediates and raw totals', async ({ app }) => {
  const { page } = app;
  const box = await openBuildList(app);
  // An exact output, added with Enter; then one picked from the suggestions.
  await typeTarget(box, 'ItemKitWall');
  await box.pressSequentially('kitdo');
  await page.locator('.buildlist .suggestions .chip', { hasText: 'ItemKitDoor' }).click();
  await expect(box).toHaveValue('');

  await expect(page.locator('.buildlist .targets li')).toHaveText([/ItemKitWall\s*Autolathe/, /ItemKitDoor\s*Autolathe/]);
  // A wall takes 2 steel sheets, a door 3 sheets, an iron frame and 2 copper;
  // a sheet takes 0.5 steel, a frame 4 iron, steel 3 iron and 1 coal.
  expect(await cells(page, '.buildlist .raw')).toEqual([
    ['Coal', '2.5'],
    ['Copper', '2'],
    ['Iron', '11.5'],
  ]);
  const intermediates = (await cells(page, '.buildlist .intermediates')).map((row) => row.slice(0, 3));
  expect(intermediates).toEqual([
    ['▣ ItemKitDoor', '1', '1×'],
    ['▣ ItemKitWall', '1', '1×'],
    ['ItemIronFrames', '1', '1×'],
    ['ItemSteelSheets', '5', '5×'],
    ['Steel', '2.5', '3×'],
  ]);
  await expect(page.locator('.buildlist .totals')).toContainText(/Targets\s*2\s*Intermediates\s*5\s*Raw materials\s*3/);

  // A second wall doubles the wall's share.
  const wallQty = page.locator('.buildlist .targets li', { hasText: 'ItemKitWall' }).locator('input');
  await wallQty.selectText();
  await wallQty.press('2');
  await expect(wallQty).toHaveValue('2');
  expect(await cells(page, '.buildlist .raw')).toEqual([
    ['Coal', '3.5'],
    ['Copper', '2'],
    ['Iron', '14.5'],
  ]);
});

test("a target's quantity field takes what the user types", async ({ app }) => {
  const { page } = app;
  const box = await openBuildList(app);
  await typeTarget(box, 'ItemKitWall');

  const field = page.locator('.buildlist .targets li', { hasText: 'ItemKitWall' }).locator('input');
  /** The wall's quantity as the plan counts it: its row among the intermediates. */
  const planned = async () => (await cells(page, '.buildlist .intermediates')).find((row) => row[0] === '▣ ItemKitWall')![1];
  async function clear() {
    await field.click();
    await field.press('Control+A');
    await field.press('Backspace');
  }

  // Emptied, it counts as 1 and stays empty, also once the focus has left it.
  await clear();
  await expect(field).toHaveValue('');
  expect(await planned()).toBe('1');
  await page.locator('.buildlist .totals').click();
  await expect(field).toHaveValue('');

  await clear();
  await field.pressSequentially('5');
  await expect(field).toHaveValue('5');
  expect(await planned()).toBe('5');

  // A fraction is dropped, in the field as in the plan.
  await clear();
  await field.pressSequentially('2.7');
  await expect(field).toHaveValue('2');
  expect(await planned()).toBe('2');

  // Adding the same kit again shows the grown quantity.
  await typeTarget(box, 'ItemKitWall');
  await expect(field).toHaveValue('3');
  expect(await planned()).toBe('3');
});
