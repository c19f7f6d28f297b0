// The world's contents views on a save the test writes, through the real
// dispatcher: edits typed into the Players and Things views reach the file,
// the Things table stays quick at 50,000 rows, and a selection outlives the
// filters that hide it.
import fs from 'node:fs';
import type { Page } from '@playwright/test';
import type { WorldDetail } from '../src/types/answers';
import { expect, test, type App } from './fixtures';
import { fixture, writeFixtureSave } from './saveFixture';

/** The world detail of `savePath` as the native side reads it from the file, afresh. */
function detailOnDisk(app: App, savePath: string): WorldDetail {
  const [answer] = app.invoke([{ cmd: 'cmd_load_world_detail', args: { savePath } }]);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value as WorldDetail;
}

async function openTab(page: Page, id: string) {
  await page.locator(`[data-tab="${id}"]`).click();
}

/** The Things table's rows as their cells' texts. */
function thingCells(page: Page) {
  return page.locator('.things tbody tr.row').evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent)),
  );
}

test('the four detail tabs show the sample save as the native side reads it, from one fetch', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  const truth = detailOnDisk(app, app.profile.saves.mars);
  const fetched: string[] = [];
  page.on('request', (request) => {
    if (request.url().includes('cmd_load_world_detail')) fetched.push(request.postData()!);
  });

  await openTab(page, 'players');
  await expect(page.locator('.players .card')).toHaveCount(truth.humans.length);
  const names = page.locator('.players .card .name input');
  for (const [i, human] of truth.humans.entries()) await expect(names.nth(i)).toHaveValue(human.custom_name);
  // The player and the body left before a respawn, told apart by their states.
  await expect(page.locator('.players .card .ident')).toHaveText(truth.humans.map((h) => `#${h.reference_id} · ${h.prefab} · ${h.state}`));

  await openTab(page, 'chips');
  const [chip] = truth.chips;
  await expect(page.locator('.chips .entry')).toHaveText([`Chip #${chip.reference_id} ItemIntegratedCircuit10 · ${chip.line_count} lines`]);
  await expect(page.locator('.chips textarea')).toHaveValue(chip.source_code);

  await openTab(page, 'atmospheres');
  const atmospheres = truth.atmospheres.length;
  await expect(page.locator('.atmospheres .count')).toHaveText(`${atmospheres} of ${atmospheres}`);

  await openTab(page, 'things');
  const things = truth.things.length.toLocaleString('en-US');
  await expect(page.locator('.things .count')).toHaveText(`${things} of ${things}`);
  await page.getByRole('button', { name: 'Tree' }).click();
  const roots = truth.things.filter((thing) => thing.parent_reference_id === '' || thing.parent_reference_id === '0').length;
  await expect(page.locator('.things .count')).toHaveText(new RegExp(`^${roots} top-level · \\d+ containers$`));

  expect(fetched).toEqual([JSON.stringify({ savePath: app.profile.saves.mars })]);
});

test('a vital and a thing’s name typed into their views are in the save on disk after Save', async ({ app }) => {
  const save = writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');

  // Players: Ada's nutrition, typed over the loaded 64.
  await openTab(page, 'players');
  const card = page.locator('.players .card');
  await expect(card.locator('.ident')).toHaveText(`#${fixture.human.id} · Character · Alive`);
  const nutrition = card.locator('[data-vital="Nutrition"] input');
  await expect(nutrition).toHaveValue('64');
  await nutrition.selectText();
  await nutrition.pressSequentially('42');
  await expect(nutrition).toHaveValue('42');
  await expect(nutrition).toHaveClass(/dirty/);
  await expect(page.locator('[data-tab="players"] .tab-badge')).toHaveAttribute('title', '1 pending edit');

  // Things: the wrench found by its name, renamed in the panel.
  await openTab(page, 'things');
  const search = page.getByPlaceholder('Search prefab or name…');
  await search.pressSequentially('lucky');
  await expect(page.locator('.things .count')).toHaveText('1 of 9');
  await page.locator('.things tbody tr.row').click();
  const panel = page.locator('.things .detail');
  await expect(panel.locator('.title')).toHaveText(fixture.wrench.prefab);
  const name = panel.locator('dd input').first();
  await expect(name).toHaveValue(fixture.wrench.name);
  await name.selectText();
  await name.pressSequentially('Spare wrench');
  await expect(name).toHaveClass(/dirty/);
  // The table keeps the loaded name until the save is written.
  expect((await thingCells(page))[0]).toContain(fixture.wrench.name);
  await expect(page.locator('[data-tab="things"] .tab-badge')).toHaveAttribute('title', '1 pending edit');
  await expect(page.locator('.pending-count')).toHaveText('2 pending edits');

  await page.locator('.save-btn').click();
  const toast = page.locator('.save-toast');
  await expect(toast).toContainText(/Saved\s*2 things\s*→ Fixture Base\.save\.bak-\d{8}T\d{4}Z/);
  await expect(page.locator('.pending-count')).toHaveCount(0);

  // The file holds both edits; the backup holds the values before them.
  const saved = detailOnDisk(app, save);
  expect(saved.humans[0].nutrition).toBe(42);
  expect(saved.things.find((thing) => thing.reference_id === String(fixture.wrench.id))?.custom_name).toBe('Spare wrench');
  const backup = (await toast.locator('.mono').getAttribute('title'))!;
  expect(fs.existsSync(backup)).toBe(true);
  const before = detailOnDisk(app, backup);
  expect(before.humans[0].nutrition).toBe(64);
  expect(before.things.find((thing) => thing.reference_id === String(fixture.wrench.id))?.custom_name).toBe(fixture.wrench.name);

  // The view starts afresh on the reloaded detail, which shows the new name.
  await expect(panel).toHaveText('Select a thing on the left.');
  await search.pressSequentially('spare');
  await expect(page.locator('.things .count')).toHaveText('1 of 9');
  expect((await thingCells(page))[0]).toContain('Spare wrench');
  await openTab(page, 'players');
  await expect(nutrition).toHaveValue('42');
  await expect(nutrition).not.toHaveClass(/dirty/);
});

test('the Things table answers each search keystroke at 50,000 things', async ({ app }, testInfo) => {
  const things = 50_000;
  writeFixtureSave(app.profile, 'Big Base', things);
  const { page } = app;
  await app.open();
  await app.pick('Big Base');
  await openTab(page, 'things');
  const total = (things + 9).toLocaleString('en-US');
  const count = page.locator('.things .count');
  await expect(count).toHaveText(`${total} of ${total}`, { timeout: 30_000 });

  // From each key's press to the first frame painted after it: the keydown
  // handler runs first, the view's update in the same task, then the frame.
  const search = page.getByPlaceholder('Search prefab or name…');
  await search.evaluate((input) => {
    const times: number[] = [];
    (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes = times;
    input.addEventListener('keydown', () => {
      const start = performance.now();
      requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - start)));
    });
  });
  const typed = 'number 4';
  for (const [i, key] of [...typed].entries()) {
    await search.press(key === ' ' ? 'Space' : key);
    await page.waitForFunction((n) => (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes.length === n, i + 1);
  }
  const times = await page.evaluate(() => (window as unknown as { keystrokeTimes: number[] }).keystrokeTimes);

  // "Generated thing number {i} of the big base" names every 13th thing:
  // those whose number begins with 4.
  const matching = Array.from({ length: things }, (_, i) => i).filter((i) => i % 13 === 0 && String(i).startsWith('4')).length;
  await expect(count).toHaveText(`${matching.toLocaleString('en-US')} of ${total}`);
  const rows = await thingCells(page);
  expect(rows.length).toBeGreaterThan(0);
  expect(rows.every((cells) => /Generated thing number 4/.test(cells.join(' ')))).toBe(true);

  const sorted = [...times].sort((a, b) => a - b);
  const figure = `search keystrokes at ${things.toLocaleString('en-US')} things, ms from key to frame: ${times.map((t) => t.toFixed(1)).join(', ')} (median ${sorted[sorted.length >> 1].toFixed(1)}, slowest ${sorted.at(-1)!.toFixed(1)})`;
  testInfo.annotations.push({ type: 'figure', description: figure });
  console.log(figure);
});

test('a selected thing stays in the panel while the search, the type filter or the tree hides its row', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');
  await openTab(page, 'things');

  const panel = page.locator('.things .detail');
  const selectedRows = page.locator('.things tr.row.selected');
  await page.locator('.things tbody tr.row', { hasText: fixture.locker.name }).click();
  await expect(panel.locator('.title')).toHaveText(fixture.locker.prefab);
  await expect(panel.locator('.contents li')).toHaveText([/\[0\]\s*ItemCopperIngot\s*×12/, /\[1\]\s*ItemSteelIngot\s*×37/]);

  const search = page.getByPlaceholder('Search prefab or name…');
  await search.pressSequentially('ingot');
  await expect(page.locator('.things .count')).toHaveText('2 of 9');
  await expect(selectedRows).toHaveCount(0);
  await expect(panel.locator('.title')).toHaveText(fixture.locker.prefab);

  await search.fill('');
  await page.locator('.things .type-filter').selectOption('HumanSaveData');
  await expect(page.locator('.things .count')).toHaveText('1 of 9');
  await expect(panel.locator('.title')).toHaveText(fixture.locker.prefab);

  // In the tree the locker is a root; a search that matches only its contents keeps it.
  await page.getByRole('button', { name: 'Tree' }).click();
  await search.pressSequentially('copper');
  await expect(page.locator('.things .tree .line')).toHaveText([/Hydroponics overflow locker/, /ItemCopperIngot/, /ItemSteelIngot/]);
  await expect(page.locator('.things .tree .line.selected')).toHaveText(/Hydroponics overflow locker/);
  await expect(panel.locator('.title')).toHaveText(fixture.locker.prefab);

  // Back in the table, the filter is still "HumanSaveData": clearing it shows the row selected again.
  await page.getByRole('button', { name: 'Table' }).click();
  await search.fill('');
  await page.locator('.things .type-filter').selectOption('All');
  await expect(selectedRows).toHaveCount(1);
  await expect(selectedRows).toContainText(fixture.locker.name);
});

test('an atmosphere hidden by a filter leaves the panel to the prompt and comes back selected', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');
  await openTab(page, 'atmospheres');

  const panel = page.locator('.atmospheres .detail');
  await page.locator('.atmospheres tbody tr.row', { hasText: 'Outside' }).click();
  await expect(panel.locator('.title')).toHaveText('Atmosphere #9003');
  await expect(panel.locator('.owner-detail')).toHaveText('World cell @ -38, 42, 20');

  await page.locator('.atmospheres .kind-filter').selectOption('Pipe');
  await expect(panel).toContainText('Select an atmosphere on the left.');
  await page.locator('.atmospheres .kind-filter').selectOption('All');
  await expect(panel.locator('.title')).toHaveText('Atmosphere #9003');
  await expect(page.locator('.atmospheres tr.row.selected')).toContainText('Outside');
});

test('a tree container opens and closes by its mark and the arrow keys, and shows its contents', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');
  await openTab(page, 'things');
  await page.getByRole('button', { name: 'Tree' }).click();

  const lines = page.locator('.things .tree .line');
  const locker = lines.filter({ hasText: fixture.locker.name });
  await expect(locker).toHaveAttribute('aria-expanded', 'false');
  await locker.locator('.mark').click();
  await expect(locker).toHaveAttribute('aria-expanded', 'true');
  const below = lines.filter({ hasText: /ItemCopperIngot|ItemSteelIngot/ });
  await expect(below).toHaveText([/\[0\]\s*ItemCopperIngot\s*×12/, /\[1\]\s*ItemSteelIngot\s*×37/]);
  await locker.locator('.mark').click();
  await expect(below).toHaveCount(0);

  // The keys, as tree views take them: Right opens, Left closes; deeper levels too.
  const human = lines.filter({ hasText: fixture.human.name });
  await human.focus();
  await page.keyboard.press('ArrowRight');
  const suit = lines.filter({ hasText: 'ItemEvaSuit' });
  await expect(suit).toHaveAttribute('aria-expanded', 'false');
  await suit.focus();
  await page.keyboard.press('ArrowRight');
  await expect(lines.filter({ hasText: 'Suit cell' })).toHaveCount(1);
  await human.focus();
  await page.keyboard.press('ArrowLeft');
  await expect(suit).toHaveCount(0);
  await expect(page.locator('.things .detail')).toHaveText('Select a thing on the left.');
});

test('the room filter keeps the atmospheres of the room’s cells, and id-less atmospheres are told apart', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');
  await openTab(page, 'atmospheres');

  const { room } = fixture;
  const rows = page.locator('.atmospheres tbody tr.row');
  const refs = () => rows.evaluateAll((trs) => trs.map((tr) => tr.querySelector('td')!.textContent).sort());
  await page.locator('.atmospheres .room-filter').selectOption(room.id);
  await expect(page.locator('.atmospheres .count')).toHaveText('2 of 7');
  expect(await refs()).toEqual(room.atmospheres.map(String));
  await expect(rows.first().locator('td').nth(2)).toHaveText(`Room ${room.id}`);
  await page.locator('.atmospheres .room-filter').selectOption('Outside');
  expect(await refs()).toEqual(['9003']);

  // Two atmospheres without an id: a click selects one, and the panel offers no field.
  await page.locator('.atmospheres .room-filter').selectOption('All');
  const idless = rows.filter({ hasText: 'Suit cell' });
  await expect(idless).toHaveCount(2);
  await idless.nth(1).click();
  await expect(page.locator('.atmospheres tr.row.selected')).toHaveCount(1);
  const panel = page.locator('.atmospheres .detail');
  await expect(panel).toContainText('this atmosphere has no id in the save, so it cannot be edited');
  await expect(panel.locator('input')).toHaveCount(0);
  await expect(panel.locator('.gases')).toContainText('Oxygen 3');
  await idless.nth(0).click();
  await expect(panel.locator('.gases')).toContainText('Oxygen 4');
  await expect(page.locator('.atmospheres tr.row.selected')).toHaveCount(1);
});

test('number fields show their values whole, as the save holds them', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base');
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');

  /** Each field's value, and whether its text fits its box. */
  const fields = (selector: string) =>
    page.locator(selector).evaluateAll((inputs) =>
      (inputs as HTMLInputElement[]).map((input) => ({ value: input.value, fits: input.scrollWidth <= input.clientWidth })),
    );

  await openTab(page, 'players');
  const vitals = await fields('.players [data-vital] input');
  expect(vitals.map((field) => field.value)).toEqual(['12.5', '0.98453217', '64', '71', '0.9845', '0.7', '0.5']);
  expect(vitals.every((field) => field.fits)).toBe(true);

  await openTab(page, 'things');
  await page.locator('.things tbody tr.row', { hasText: 'Suit cell' }).click();
  const stored = await fields('.things .detail dd input.numeric');
  expect(stored).toEqual([{ value: '28800.123456789', fits: true }]);
});
