// The frame as a user meets it at the smallest window and at the default one:
// every tab reached by what is on screen, a save's result that leaves the
// tabs alone, and a build list that outlives its tab.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

const sizes = [
  { width: 900, height: 600 },
  { width: 1280, height: 800 },
];

const tabIds = ['overview', 'terrain', 'batteries', 'ingots', 'players', 'chips', 'atmospheres', 'things', 'recipes', 'buildlist'];

/** Whether the tab `id` lies wholly inside the strip's view and the window. */
function tabInView(page: Page, id: string) {
  return page.locator(`.tab-strip [data-tab="${id}"]`).evaluate((tab) => {
    const strip = tab.parentElement!.getBoundingClientRect();
    const box = tab.getBoundingClientRect();
    return box.left >= strip.left - 0.5 && box.right <= strip.right + 0.5 && box.right <= innerWidth && box.width > 0;
  });
}

/** Opens the tab `id` by what is on screen: its button in the strip, else the overflow list. Gives which. */
async function openTab(page: Page, id: string): Promise<'strip' | 'list'> {
  if (await tabInView(page, id)) {
    await page.locator(`.tab-strip [data-tab="${id}"]`).click();
    return 'strip';
  }
  const more = page.getByRole('button', { name: 'More tabs' });
  await expect(more).toBeInViewport({ ratio: 1 });
  await more.click();
  const label = await page.locator(`.tab-strip [data-tab="${id}"]`).evaluate((tab) => tab.firstChild!.textContent!.trim());
  const item = page.getByRole('menuitem', { name: label, exact: true });
  await expect(item).toBeInViewport({ ratio: 1 });
  await item.click();
  return 'list';
}

/** What scrolls sideways that must not. */
function sidewaysScrolls(page: Page) {
  return page.evaluate(() => {
    const out: string[] = [];
    const main = document.querySelector('.main')!;
    if (main.scrollWidth > main.clientWidth) out.push(`the main area: ${main.scrollWidth} > ${main.clientWidth}`);
    if (document.documentElement.scrollWidth > innerWidth) out.push('the page');
    return out;
  });
}

for (const size of sizes) {
  test(`every tab opens by what is on screen at ${size.width}x${size.height}, with an edit pending`, async ({ app }) => {
    // Every tab loads its data on the way: the map's terrain and veins, the world detail.
    test.slow();
    const { page } = app;
    await page.setViewportSize(size);
    await app.open();
    await app.pick('Mars Colony');
    // The save controls take room from the strip.
    await page.getByTitle('+1 day').click();
    await expect(page.locator('.pending-count')).toBeVisible();

    const ways: string[] = [];
    for (const id of tabIds) {
      ways.push(await openTab(page, id));
      await expect(page.locator(`.tab-strip [data-tab="${id}"]`)).toHaveClass(/active/);
      // The active tab is in the strip's view, also once its busy mark has come and gone.
      await expect.poll(() => tabInView(page, id), { message: id }).toBe(true);
      await expect(page.getByRole('menu')).toHaveCount(0);
      expect(await sidewaysScrolls(page), id).toEqual([]);
    }
    // At the smallest window some tabs lie past the strip's edge: the list is what reaches them.
    if (size.width === 900) expect(ways).toContain('list');
  });
}

test('the overflow list names exactly the tabs out of view, and closes on Escape or a press outside', async ({ app }) => {
  const { page } = app;
  await page.setViewportSize(sizes[0]);
  await app.open();
  await app.pick('Mars Colony');
  await page.getByTitle('+1 day').click();

  const more = page.getByRole('button', { name: 'More tabs' });
  await more.click();
  const listed = await page.getByRole('menuitem').evaluateAll((items) => items.map((item) => item.firstChild!.textContent!.trim()));
  const unseen: string[] = [];
  for (const id of tabIds) {
    if (!(await tabInView(page, id))) {
      unseen.push(await page.locator(`.tab-strip [data-tab="${id}"]`).evaluate((tab) => tab.firstChild!.textContent!.trim()));
    }
  }
  expect(listed).toEqual(unseen);
  expect(listed.length).toBeGreaterThan(0);
  await expect(more).toHaveText(`» ${unseen.length}`);

  await page.keyboard.press('Escape');
  await expect(page.getByRole('menu')).toHaveCount(0);
  await more.click();
  await page.locator('.content').click({ position: { x: 10, y: 10 } });
  await expect(page.getByRole('menu')).toHaveCount(0);
});

/** The boxes of every tab button and the overflow button that the result's box overlaps. */
function tabsUnderResult(page: Page) {
  return page.evaluate(() => {
    const result = document.querySelector('.save-result')!.getBoundingClientRect();
    const out: string[] = [];
    for (const button of document.querySelectorAll<HTMLElement>('.tabs .tab, .tabs .more-tabs')) {
      const box = button.getBoundingClientRect();
      const apart = box.right <= result.left || box.left >= result.right || box.bottom <= result.top || box.top >= result.bottom;
      if (!apart) out.push(button.textContent!.trim());
    }
    return out;
  });
}

/** The parts of the toast whose text is cut or runs past the window. */
function cutParts(page: Page) {
  return page.locator('.save-toast, .save-toast > *, .save-error, .save-error > *').evaluateAll((elements) =>
    elements
      .filter((element) => {
        const box = element.getBoundingClientRect();
        return element.scrollWidth > element.clientWidth + 1 || box.right > innerWidth || box.left < 0;
      })
      .map((element) => element.textContent),
  );
}

const longBackup =
  '/home/ada/.local/share/Steam/steamapps/compatdata/544550/pfx/drive_c/users/steamuser/Documents/My Games/Stationeers/saves/' +
  'Mars Colony/Mars Colony the second, rebuilt after the great dust storm of year three.save.bak-20241223T2125Z';

for (const size of sizes) {
  test(`a save's result at ${size.width}x${size.height} stands whole, clear of the tabs, and a tab under it still opens`, async ({
    app,
  }) => {
    const { page } = app;
    await page.clock.install();
    await page.setViewportSize(size);
    await app.open();
    // The toast goes by a timer; a paused clock keeps it up while the test measures.
    await page.clock.pauseAt(Date.now() + 1000);
    await app.pick('Mars Colony');
    await page.getByTitle('+1 day').click();

    // The native side answers a partial save: one edit matched nothing, and a warning.
    const result = {
      things_modified: 1,
      atmospheres_modified: 2,
      time_set: true,
      veins_touched: 0,
      blocks_restored: 12345,
      voxels_refilled: 0,
      backup_path: longBackup,
      unmatched: [{ kind: 'SetThingText', reference_id: '123456789', child: 'HealthCurrent' }],
      warnings: ['syncing the folder /home/ada/Documents/My Games/Stationeers/saves/Mars Colony failed: Input/output error'],
    };
    await page.route('**/__invoke/cmd_apply_edits', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(result) }),
    );
    await page.locator('.save-btn').click();
    const toast = page.locator('.save-toast');
    await expect(toast).toContainText('but 1 edit matched nothing: SetThingText #123456789 HealthCurrent');
    await expect(toast).toContainText(`⚠ ${result.warnings[0]}`);
    await expect(toast).toContainText('→ Mars Colony the second, rebuilt after the great dust storm of year three.save.bak-20241223T2125Z');

    expect(await tabsUnderResult(page)).toEqual([]);
    expect(await cutParts(page)).toEqual([]);
    expect(await sidewaysScrolls(page)).toEqual([]);

    // A click on the tabs opens them, also the last one in view; the result stays.
    for (const id of ['recipes', 'buildlist', 'overview']) {
      await openTab(page, id);
      await expect(page.locator(`.tab-strip [data-tab="${id}"]`)).toHaveClass(/active/);
      await expect(toast).toBeVisible();
    }

    // A failure of a later save shows its text whole, beside the toast, off the tabs.
    const failure =
      '/home/ada/.local/share/Steam/steamapps/compatdata/544550/pfx/drive_c/users/steamuser/Documents/My Games/Stationeers/saves/' +
      'Mars Colony/Mars Colony.save changed on disk since it was loaded (the game may have saved it): load it again';
    await page.unroute('**/__invoke/cmd_apply_edits');
    await page.route('**/__invoke/cmd_apply_edits', (route) => route.fulfill({ status: 500, body: failure }));
    await page.getByTitle('+1 day').click();
    await page.locator('.save-btn').click();
    await expect(page.locator('.save-error')).toHaveText(`✕ Save failed ${failure}`, { useInnerText: true });
    expect(await tabsUnderResult(page)).toEqual([]);
    expect(await cutParts(page)).toEqual([]);
    expect(await sidewaysScrolls(page)).toEqual([]);
    await expect(page.locator('.pending-count')).toHaveText('1 pending edit');
  });
}

test('the build list outlives a tab change and a save, and Clear all can be undone', async ({ app }) => {
  const { page } = app;
  await page.setViewportSize(sizes[0]);
  await app.open();
  await app.pick('Mars Colony');
  await openTab(page, 'buildlist');
  const box = page.getByPlaceholder('Add item (e.g. ItemKitSolarPanel)');
  for (const output of ['ItemKitWall', 'ItemKitDoor']) {
    await box.pressSequentially(output);
    await box.press('Enter');
  }
  const targets = page.locator('.buildlist .targets .target-name');
  await expect(targets).toHaveText(['ItemKitWall', 'ItemKitDoor']);

  // Another tab, a save there, and back.
  await openTab(page, 'overview');
  await page.getByTitle('+1 day').click();
  await page.locator('.save-btn').click();
  await expect(page.locator('.save-toast')).toContainText('Saved');
  await openTab(page, 'buildlist');
  await expect(targets).toHaveText(['ItemKitWall', 'ItemKitDoor']);

  // Clear all is not where Add was, and it can be taken back.
  const add = await page.getByRole('button', { name: 'Add', exact: true }).boundingBox();
  const clear = page.getByRole('button', { name: 'Clear all' });
  const clearBox = (await clear.boundingBox())!;
  const apart =
    clearBox.x >= add!.x + add!.width || clearBox.x + clearBox.width <= add!.x || clearBox.y >= add!.y + add!.height || clearBox.y + clearBox.height <= add!.y;
  expect(apart).toBe(true);
  await clear.click();
  await expect(targets).toHaveCount(0);
  await page.getByRole('button', { name: 'Undo' }).click();
  await expect(targets).toHaveText(['ItemKitWall', 'ItemKitDoor']);
});
