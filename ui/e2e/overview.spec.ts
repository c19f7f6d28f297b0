import fs from 'node:fs';
import path from 'node:path';
import type { LoadWorldResult, WorldMeta } from '../src/types/answers';
import { expect, hold, test, valueOf, type App } from './fixtures';
import { oddTicks } from './harness';
import { unixEpochTicks } from '../src/shared/ticks';

function meta(app: App, savePath: string): WorldMeta {
  const [answer] = app.invoke([{ cmd: 'cmd_read_world_meta', args: { savePath } }]);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value as WorldMeta;
}

/** Lets the page handle what has arrived: two animation frames. */
async function settle(app: App) {
  await app.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

test('discovery lists the installs and saves, and the Overview shows the picked save as the native side reads it', async ({
  app,
}, testInfo) => {
  const { page } = app;
  await app.open();

  const install = page.locator('.installs li');
  await expect(install).toHaveCount(1);
  await expect(install.locator('.badge')).toHaveText('SteamLibrary');
  await expect(install.locator('.install-path')).toHaveText('steamapps/common/Stationeers');
  await expect(page.locator('button.save')).toHaveText([/Lunar Base\s*0 backups/, /Mars Colony\s*2 backups/]);

  // Before a save is loaded only the recipe tabs take clicks.
  const disabled = await page.locator('.tabs .tab:disabled').evaluateAll((tabs) => tabs.map((tab) => tab.textContent));
  expect(disabled).toEqual(['Overview', 'Ores', 'Batteries', 'Players', 'Chips', 'Atmospheres', 'Things']);

  await app.pick('Mars Colony');
  await expect(page.locator('button.save', { hasText: 'Mars Colony' })).toHaveClass(/selected/);

  const [answer] = app.invoke([{ cmd: 'cmd_load_world', args: { savePath: app.profile.saves.mars } }]);
  if (!answer.ok) throw new Error(answer.error);
  const truth = answer.value as LoadWorldResult;
  expect(truth.meta.date_time_ticks).toBe(oddTicks);

  await expect(page.locator('.overview .title')).toHaveText(`${truth.meta.world_file_name} · ${truth.meta.world_name}`);
  const expected: [string, string][] = [
    ['World name', truth.meta.world_name],
    ['World setting', truth.world_setting ?? '—'],
    ['Difficulty', truth.difficulty ?? '—'],
    ['Start condition', truth.start_condition ?? '—'],
    ['Start location', truth.start_location ?? '—'],
    ['Game version', truth.meta.game_version],
    ['Save Id', truth.meta.id],
    ['File', 'Mars Colony.save'],
    // Every digit, though a double would have rounded it.
    ['DateTime ticks', oddTicks.toString()],
    ['Things', truth.meta.number_of_things.toLocaleString('en-US')],
    ['Atmospheres', String(truth.meta.number_of_atmospheres)],
    ['Rooms', String(truth.meta.number_of_rooms)],
    ['Pipe networks', String(truth.meta.number_of_pipe_networks)],
    ['Cable networks', String(truth.meta.number_of_cable_networks)],
    ['Players (HumanSaveData)', String(truth.human_count)],
    ['IC10 chips', String(truth.chip_count)],
  ];
  for (const [label, value] of expected) await expect(valueOf(page, label), label).toHaveText(value);

  // 133794627166458378 ticks are 2024-12-23 21:25:16.645 UTC: 22:25 in Berlin.
  await expect(page.locator('.date-input')).toHaveValue('2024-12-23T22:25');
  await expect(page.locator('.saved-date')).toHaveText('Dec 23, 2024, 10:25 PM');
  await expect(page.locator('.days-input')).toHaveValue(String(truth.meta.days_past));

  const rows = await page.locator('.type-counts li').evaluateAll((items) =>
    items.map((item) => [item.children[0].textContent, item.children[1].textContent]),
  );
  expect(rows).toEqual(truth.thing_type_counts.map(([type, count]) => [type, count.toLocaleString('en-US')]));
  await expect(page.locator('.overview .install')).toHaveText(`Install: ${truth.install_root}`);
  await expect(page.locator('.no-terrain')).toHaveCount(0);
  await expect(page.locator('.save-controls')).toHaveCount(0);

  const shot = testInfo.outputPath('overview-chromium.png');
  await page.screenshot({ path: shot });
  if (process.env.QM_SCREENSHOT_DIR) fs.copyFileSync(shot, path.join(process.env.QM_SCREENSHOT_DIR, 'overview-chromium.png'));
});

test('editing the date and days and saving writes them to the save, after a backup', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');

  // 08:45 in Berlin in July is 06:45 UTC.
  await page.locator('.date-input').fill('2031-07-15T08:45');
  const ticks = unixEpochTicks + BigInt(Date.UTC(2031, 6, 15, 6, 45)) * 10000n;
  await expect(valueOf(page, 'DateTime ticks')).toHaveText(ticks.toString());
  await expect(page.locator('.date-input')).toHaveClass(/dirty/);
  await expect(page.locator('.saved-date')).toHaveText('Dec 23, 2024, 10:25 PM');
  await expect(page.locator('[data-group="Time"] .pending-dot')).toHaveAttribute('title', 'Pending edit');

  const days = page.locator('.days-input');
  await days.fill('');
  await days.pressSequentially('150');
  await expect(days).toHaveClass(/dirty/);
  await expect(page.locator('[data-tab="overview"] .tab-badge')).toHaveAttribute('title', '2 pending edits');
  await expect(page.locator('.pending-count')).toHaveText('2 pending edits');

  await page.locator('.save-btn').click();
  const toast = page.locator('.save-toast');
  await expect(toast).toContainText('✓');
  await expect(toast).toContainText(/Saved\s*time\s*→ Mars Colony\.save\.bak-\d{8}T\d{4}Z/);
  await expect(page.locator('.pending-count')).toHaveCount(0);
  await expect(page.locator('[data-tab="overview"] .tab-badge')).toHaveCount(0);

  // The reloaded summary holds the saved values; nothing is pending any more.
  await expect(page.locator('.saved-date')).toHaveText('Jul 15, 2031, 8:45 AM');
  await expect(valueOf(page, 'DateTime ticks')).toHaveText(ticks.toString());
  await expect(days).toHaveValue('150');
  await expect(days).not.toHaveClass(/dirty/);

  const saved = meta(app, app.profile.saves.mars);
  expect([saved.date_time_ticks, saved.days_past]).toEqual([ticks, 150]);
  const backup = (await toast.locator('.mono').getAttribute('title'))!;
  expect(path.dirname(backup)).toBe(path.dirname(app.profile.saves.mars));
  const old = meta(app, backup);
  expect([old.date_time_ticks, old.days_past]).toEqual([oddTicks, 42]);

  await toast.click();
  await expect(page.locator('.save-controls')).toHaveCount(0);
  await expect(page.locator('.save-result')).toHaveCount(0);
});

test('a year typed into the date input queues that year alone, and the input keeps every digit', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  const input = page.locator('.date-input');
  const ticksRow = valueOf(page, 'DateTime ticks');

  // The en-US input reads month, day, year: two steps right is the year.
  await input.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  for (const [key, year] of [['2', '0002'], ['0', '0020'], ['3', '0203']]) {
    await page.keyboard.press(key);
    await expect(input, `after ${key}`).toHaveValue(`${year}-12-23T22:25`);
    await expect(page.locator('.pending-count'), `after ${key}`).toHaveCount(0);
    await expect(ticksRow, `after ${key}`).toHaveText(oddTicks.toString());
  }
  await page.keyboard.press('1');
  // 22:25 in Berlin in December is 21:25 UTC.
  const ticks = unixEpochTicks + BigInt(Date.UTC(2031, 11, 23, 21, 25)) * 10000n;
  await expect(input).toHaveValue('2031-12-23T22:25');
  await expect(ticksRow).toHaveText(ticks.toString());
  await expect(page.locator('.pending-count')).toHaveText('1 pending edit');

  const sent: string[] = [];
  page.on('request', (request) => {
    if (request.url().includes('cmd_apply_edits')) sent.push(request.postData()!);
  });
  await page.locator('.save-btn').click();
  await expect(page.locator('.save-toast')).toContainText('Saved');
  expect(sent).toEqual([`{"edits":[{"kind":"SetWorldTime","date_time_ticks":${ticks},"days_past":null}]}`]);
  expect(meta(app, app.profile.saves.mars).date_time_ticks).toBe(ticks);
  await expect(page.locator('.saved-date')).toHaveText('Dec 23, 2031, 10:25 PM');
});

test('a failed save shows the failure line and keeps the queue', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');

  // Beyond 32 bits: the command refuses the argument.
  const days = page.locator('.days-input');
  await days.fill('99999999999');
  await page.locator('.save-btn').click();
  const failure = page.locator('.save-error');
  await expect(failure).toContainText('✕ Save failed');
  await expect(failure.locator('.dim')).toHaveText(/^invalid args `edits` for command `cmd_apply_edits`: /);
  await expect(page.locator('.pending-count')).toHaveText('1 pending edit');
  await expect(page.locator('.save-btn')).toBeEnabled();
  await expect(days).toHaveValue('99999999999');
  expect(meta(app, app.profile.saves.mars).days_past).toBe(42);
  expect(fs.readdirSync(path.dirname(app.profile.saves.mars)).filter((name) => name.includes('.bak-'))).toEqual([]);

  await failure.click();
  await expect(failure).toHaveCount(0);
  await expect(page.locator('.pending-count')).toHaveText('1 pending edit');

  // Queueing the field again replaces the bad value; the next save goes through.
  await days.fill('7');
  await expect(page.locator('.pending-count')).toHaveText('1 pending edit');
  await page.locator('.save-btn').click();
  await expect(page.locator('.save-toast')).toContainText('Saved');
  expect(meta(app, app.profile.saves.mars).days_past).toBe(7);
});

test('Discard asks before dropping two edits; one goes without a question', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  const questions: string[] = [];
  let answer = false;
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    void (answer ? dialog.accept() : dialog.dismiss());
  });

  await page.getByTitle('+1 day').click();
  await page.locator('.date-input').fill('2030-01-01T00:00');
  await page.locator('.discard-btn').click();
  await expect(page.locator('.pending-count')).toHaveText('2 pending edits');
  answer = true;
  await page.locator('.discard-btn').click();
  await expect(page.locator('.save-controls')).toHaveCount(0);
  expect(questions).toEqual(['Discard 2 pending edits?', 'Discard 2 pending edits?']);
  await expect(page.locator('.days-input')).toHaveValue('42');
  await expect(page.locator('.date-input')).toHaveValue('2024-12-23T22:25');

  await page.getByTitle('-1 day').click();
  await expect(page.locator('.days-input')).toHaveValue('41');
  await page.locator('.discard-btn').click();
  await expect(page.locator('.save-controls')).toHaveCount(0);
  expect(questions).toHaveLength(2);
});

test('switching saves mid-load never shows the old save’s data', async ({ app }) => {
  const { page } = app;
  await app.open();

  // While a save loads, no other save can be picked and world tabs read "Reading …".
  const loading = await hold(app, 'cmd_load_world');
  await page.locator('button.save', { hasText: 'Mars Colony' }).click();
  await expect(page.locator('.placeholder')).toHaveText('Reading Mars Colony…');
  await expect(page.locator('button.save', { hasText: 'Lunar Base' })).toBeDisabled();
  await loading.release();
  await expect(page.locator('.overview .title')).toContainText('Mars Colony');

  // Mars's world detail is still on its way when Lunar Base is picked.
  const detail = await hold(app, 'cmd_load_world_detail');
  await page.locator('[data-tab="players"]').click();
  await expect(page.locator('[data-tab="players"] .spin')).toBeVisible();
  await expect.poll(() => detail.held.length).toBe(1);
  expect(JSON.parse(detail.held[0].request().postData()!)).toEqual({ savePath: app.profile.saves.mars });

  await app.pick('Lunar Base');
  await expect(page.locator('[data-tab="players"] .spin')).toHaveCount(0);
  const late = page.waitForResponse((response) => response.url().includes('cmd_load_world_detail'));
  await detail.release();
  await late;
  await settle(app);

  // Mars's answer (data or failure) reached the page and was dropped.
  await expect(page.locator('.overview .title')).toHaveText('Lunar Base · Moon');
  await expect(page.locator('.load-error')).toHaveCount(0);

  const asked = page.waitForRequest((request) => request.url().includes('cmd_load_world_detail'));
  await page.locator('[data-tab="players"]').click();
  expect(JSON.parse((await asked).postData()!)).toEqual({ savePath: app.profile.saves.lunar });
});

test('picking another save with edits queued asks first', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  await page.getByTitle('+1 day').click();

  const questions: string[] = [];
  let answer = false;
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    void (answer ? dialog.accept() : dialog.dismiss());
  });
  await page.locator('button.save', { hasText: 'Lunar Base' }).click();
  await expect(page.locator('.pending-count')).toHaveText('1 pending edit');
  await expect(page.locator('.overview .title')).toContainText('Mars Colony');

  answer = true;
  await app.pick('Lunar Base');
  expect(questions).toEqual(['Discard 1 pending edit and open Lunar Base?', 'Discard 1 pending edit and open Lunar Base?']);
  await expect(page.locator('.save-controls')).toHaveCount(0);
  await expect(page.locator('[data-tab="overview"] .tab-badge')).toHaveCount(0);
});

test('small monospaced texts are small: the theme classes combine', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  const fontSize = (locator: ReturnType<typeof page.locator>) =>
    locator.evaluate((element) => getComputedStyle(element).fontSize);
  // "monospaced and small" is 11 px; "monospaced" alone 12 px.
  for (const label of ['Save Id', 'File', 'DateTime ticks']) {
    expect(await fontSize(valueOf(page, label)), label).toBe('11px');
  }
  expect(await fontSize(page.locator('.overview .install'))).toBe('11px');
  expect(await fontSize(valueOf(page, 'Game version'))).toBe('12px');
  // The days input is monospaced too, though the theme styles every input.
  const days = page.locator('.days-input');
  expect(await fontSize(days)).toBe('12px');
  const family = (locator: ReturnType<typeof page.locator>) =>
    locator.evaluate((element) => getComputedStyle(element).fontFamily);
  expect(await family(days)).toBe(await family(valueOf(page, 'Game version')));
});
