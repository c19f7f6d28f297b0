// The map toolbars at the window's real sizes: where a row cannot fit it
// wraps between its groups of controls, never inside one, and the zoom
// buttons stay with their read-out, beside "Recenter" or "Fit all", at the
// right of the toolbar.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

const sizes = [
  { width: 900, height: 600 },
  { width: 1280, height: 800 },
];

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
  for (const size of sizes) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await toolbarProblems(page, button), `${map} at ${size.width}x${size.height}`).toEqual([]);
  }
}

test('the map toolbars wrap between groups and keep the zoom beside "Recenter" and "Fit all", at the right', async ({ app }) => {
  const { page } = app;
  await app.open();
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('.settings .option').getByText('Experimental: Restore Ores tool').click();
  await page.getByRole('button', { name: 'Settings' }).click();
  await app.pick('Mars Colony');
  await page.locator('[data-tab="terrain"]').click();
  await expect(page.locator('.ores-map .status')).toContainText('touched');
  await expect(page.locator('.ores-map .restore-btn')).toBeVisible();
  await expectToolbarGroups(page, 'the Ores map with the restore tool', 'recenter');

  await page.locator('[data-tab="batteries"]').click();
  await expect(page.locator('.battery-map .count')).toContainText('batteries');
  await expectToolbarGroups(page, 'the Battery map', 'fit');
});
