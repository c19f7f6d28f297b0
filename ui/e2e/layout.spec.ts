// The frame measured at the smallest window and at the default one: what must
// stay wholly visible, and that nothing scrolls sideways.
import type { Page } from '@playwright/test';
import { expect, hold, test } from './fixtures';

// The smallest window, the default one, and two between and beyond.
const sizes = [
  { width: 900, height: 600 },
  { width: 1280, height: 800 },
  { width: 1040, height: 700 },
  { width: 1600, height: 900 },
];

/**
 * Fails unless, at every size, neither the page nor the main area scrolls
 * sideways and each of `selectors` lies wholly inside the window, on top at
 * its four corners (so nothing covers or clips it).
 */
async function expectWhollyVisible(page: Page, state: string, selectors: string[]) {
  for (const size of sizes) {
    await page.setViewportSize(size);
    const problems = await page.evaluate((selectors) => {
      const out: string[] = [];
      const main = document.querySelector('.main')!;
      if (main.scrollWidth > main.clientWidth) out.push(`the main area scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);
      if (document.documentElement.scrollWidth > innerWidth) out.push('the page scrolls sideways');
      for (const selector of selectors) {
        const element = document.querySelector(selector);
        if (element === null) {
          out.push(`${selector} is missing`);
          continue;
        }
        const box = element.getBoundingClientRect();
        if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) {
          out.push(`${selector} lies at x ${box.left}..${box.right}, y ${box.top}..${box.bottom}`);
          continue;
        }
        // 2 px in, inside the rounded corners of a button.
        const corners = [
          [box.left + 2, box.top + 2],
          [box.right - 2, box.top + 2],
          [box.left + 2, box.bottom - 2],
          [box.right - 2, box.bottom - 2],
        ];
        for (const [x, y] of corners) {
          const hit = document.elementFromPoint(x, y);
          if (hit === null || !element.contains(hit)) {
            out.push(`${selector} is hidden at (${x}, ${y}) by ${hit?.className}`);
            break;
          }
        }
      }
      return out;
    }, selectors);
    expect(problems, `${state} at ${size.width}x${size.height}`).toEqual([]);
  }
}

/** The texts of the save's result that are cut or run past the window; it shows them whole. */
async function cutTexts(page: Page) {
  return page.locator('.save-result :is(.save-toast, .save-error) > span').evaluateAll((spans) =>
    spans
      .filter((span) => span.scrollWidth > span.clientWidth + 1 || span.getBoundingClientRect().right > innerWidth)
      .map((span) => span.textContent),
  );
}

const longBackup =
  '/home/ada/.local/share/Steam/steamapps/compatdata/544550/pfx/drive_c/users/steamuser/Documents/My Games/Stationeers/saves/' +
  'Mars Colony/Mars Colony the second, rebuilt after the great dust storm of year three.save.bak-20241223T2125Z';
const longFailure =
  'could not write /home/ada/.local/share/Steam/steamapps/compatdata/544550/pfx/drive_c/users/steamuser/Documents/My Games/' +
  'Stationeers/saves/Mars Colony/Mars Colony.save.tmp: No space left on device';
const pendingControls = ['.pending-count', '.discard-btn', '.save-btn'];

test('the save bar keeps Discard and Save wholly in the window in every state', async ({ app }) => {
  const { page } = app;
  // The toast goes by a timer; a paused clock keeps it up while the test measures.
  await page.clock.install();
  await app.open();
  await page.clock.pauseAt(Date.now() + 1000);
  await app.pick('Mars Colony');

  await page.getByTitle('+1 day').click();
  await expectWhollyVisible(page, 'one pending edit', pendingControls);
  // The longest count the bar may show, in the text node the page keeps.
  const count = page.locator('.pending-count');
  await count.evaluate((element) => ((element.firstChild as Text).data = '12,345 pending edits'));
  await expectWhollyVisible(page, 'a long pending count', pendingControls);
  await count.evaluate((element) => ((element.firstChild as Text).data = '1 pending edit'));

  // "Saving…", then a result whose backup has a long name.
  const saving = await hold(app, 'cmd_apply_edits');
  await page.locator('.save-btn').click();
  await expect(page.locator('.save-btn')).toHaveText('Saving…');
  await expectWhollyVisible(page, 'saving', pendingControls);
  const result = {
    things_modified: 1,
    atmospheres_modified: 2,
    time_set: true,
    veins_touched: 3,
    blocks_restored: 12345,
    voxels_refilled: 9,
    backup_path: longBackup,
  };
  await saving.held[0].fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(result) });
  await page.unroute('**/__invoke/cmd_apply_edits');
  await expect(page.locator('.save-toast')).toContainText('Saved');
  await expect(page.locator('.pending-count')).toHaveCount(0);

  await page.getByTitle('+1 day').click();
  await expect(page.locator('.save-btn')).toBeEnabled();
  await expectWhollyVisible(page, 'a toast and a pending edit', [...pendingControls, '.toast-ok']);

  // A later save fails with a long text while the toast is still up.
  await page.route('**/__invoke/cmd_apply_edits', (route) => route.fulfill({ status: 500, body: longFailure }));
  await page.locator('.save-btn').click();
  await expect(page.locator('.save-error')).toBeVisible();
  const failureLabel = '.save-error > span:first-child';
  await expect(page.locator(failureLabel)).toHaveText('✕ Save failed');
  await expectWhollyVisible(page, 'a toast, a failure and a pending edit', [...pendingControls, '.toast-ok', failureLabel]);

  // At the smallest size the long texts wrap and show whole; the backup's whole path is its tooltip.
  await page.setViewportSize(sizes[0]);
  expect(await cutTexts(page)).toEqual([]);
  await expect(page.locator('.save-toast .backup')).toHaveAttribute('title', longBackup);
  await expect(page.locator('.save-error')).toContainText(longFailure);

  await page.locator('.save-toast').click();
  await expectWhollyVisible(page, 'a failure and a pending edit', [...pendingControls, failureLabel]);
});

test('the loading line keeps the space before the save’s name', async ({ app }) => {
  const { page } = app;
  await app.open();
  const loading = await hold(app, 'cmd_load_world');
  await page.locator('button.save', { hasText: 'Mars Colony' }).click();
  const line = page.locator('.placeholder');
  await expect(line).toHaveText('Reading Mars Colony…');
  // The word ends before the name begins: a space lies between them on screen.
  const gap = await line.evaluate((element) => {
    const code = element.querySelector('code')!;
    const words = document.createRange();
    words.setStart(code.parentNode!.firstChild!, 0);
    words.setEnd(code.parentNode!.firstChild!, 'Reading'.length);
    return code.getBoundingClientRect().left - words.getBoundingClientRect().right;
  });
  expect(gap).toBeGreaterThan(2);
  await loading.release();
});

test('the Things-by-type counts stay clear of an overlay scroll bar', async ({ app }) => {
  const { page } = app;
  // Enough types that the list scrolls.
  const extra = Array.from({ length: 40 }, (_, i) => `["StructureKind${i}",${1000000 + i}]`).join(',');
  await page.route('**/__invoke/cmd_load_world', async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace('"thing_type_counts":[', `"thing_type_counts":[${extra},`);
    await route.fulfill({ response, body });
  });
  await app.open();
  await app.pick('Mars Colony');
  const list = page.locator('.type-counts');
  const room = await list.evaluate((element) => {
    const right = element.getBoundingClientRect().right;
    const counts = [...element.querySelectorAll('.count')].map((count) => count.getBoundingClientRect().right);
    return { scrolls: element.scrollHeight > element.clientHeight, least: Math.min(...counts.map((end) => right - end)) };
  });
  // Overlay bars (those of the window; headless Chromium's take no room
  // either) are drawn over the list's last few pixels.
  expect(room.scrolls).toBe(true);
  expect(room.least).toBeGreaterThanOrEqual(10);
});

test('the sidebar breaks an install path after its separators, never inside a name', async ({ app }) => {
  const { page } = app;
  await app.open();
  const path = page.locator('.install-path');
  await expect(path).toHaveText('steamapps/common/Stationeers');
  // The top of each letter's line, name by name.
  const lines = await path.evaluate((element) => {
    const tops: { char: string; top: number }[] = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = node as Text;
      for (let i = 0; i < text.data.length; i += 1) {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        tops.push({ char: text.data[i], top: Math.round(range.getBoundingClientRect().top) });
      }
    }
    const names: number[][] = [[]];
    for (const { char, top } of tops) {
      if (char === '/') names.push([]);
      else names[names.length - 1].push(top);
    }
    return { all: new Set(tops.map(({ top }) => top)).size, names: names.map((name) => new Set(name).size) };
  });
  // The sidebar is too narrow for the whole path: it takes more than one line,
  // yet every name sits on one.
  expect(lines.all).toBeGreaterThan(1);
  expect(lines.names).toEqual([1, 1, 1]);
});

test('the tabs keep one row beside the save controls, the active one in view', async ({ app }) => {
  const { page } = app;
  await app.open();
  await app.pick('Mars Colony');
  await page.getByTitle('+1 day').click();
  for (const size of [sizes[0], sizes[1]]) {
    await page.setViewportSize(size);
    for (const id of ['buildlist', 'overview', 'recipes', 'chips']) {
      // Clicked where it lies, without the test's own scrolling into view.
      await page.locator(`[data-tab="${id}"]`).evaluate((button) => (button as HTMLButtonElement).click());
      await expect(page.locator(`[data-tab="${id}"]`)).toHaveClass(/active/);
      const state = await page.evaluate((id) => {
        const tab = document.querySelector(`[data-tab="${id}"]`)!.getBoundingClientRect();
        const hit = document.elementFromPoint(tab.left + 2, tab.top + tab.height / 2);
        const hitEnd = document.elementFromPoint(tab.right - 2, tab.top + tab.height / 2);
        const tops = new Set([...document.querySelectorAll('.tabs .tab')].map((t) => t.getBoundingClientRect().top));
        const save = document.querySelector('.save-btn')!.getBoundingClientRect();
        return {
          inView: hit?.closest('[data-tab]')?.getAttribute('data-tab') === id && hitEnd?.closest('[data-tab]')?.getAttribute('data-tab') === id,
          rows: tops.size,
          saveInWindow: save.right <= innerWidth && save.left >= 0,
        };
      }, id);
      expect(state, `${id} at ${size.width}x${size.height}`).toEqual({ inView: true, rows: 1, saveInWindow: true });
    }
  }
});
