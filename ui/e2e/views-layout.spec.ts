// The seven views over the world's contents and the recipes, measured at the
// smallest window and at the default one: nothing scrolls sideways, every
// control lies inside the window, table headings are whole, the key columns
// stay readable, and at the default size every column of the table shows.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { fixture, writeFixtureSave } from './saveFixture';

const smallest = { width: 900, height: 600 };
const standard = { width: 1280, height: 800 };

interface Table {
  selector: string;
  /** Every heading, in order, as the default window shows them. */
  headings: string[];
  /** The headings that show at any width. */
  keys: string[];
  /** The column whose texts (ids) must never be cut. */
  whole: string;
  /** A column that must keep at least 90 px (a name). */
  wide?: string;
}

interface ViewCase {
  tab: string;
  root: string;
  prepare(page: Page): Promise<void>;
  table?: Table;
}

const views: ViewCase[] = [
  {
    tab: 'players',
    root: '.players',
    prepare: async (page) => {
      await page.locator('.players summary').click();
    },
  },
  {
    tab: 'chips',
    root: '.chips',
    prepare: async (page) => {
      await expect(page.locator('.chips .entry')).toHaveText(/Airlock controller/);
    },
  },
  {
    tab: 'atmospheres',
    root: '.atmospheres',
    prepare: async (page) => {
      await page.locator('.atmospheres tbody tr.row').first().click();
    },
    table: {
      selector: '.atmospheres table',
      headings: ['Ref', 'Kind', 'Belongs to', 'Position', 'Volume (L)', 'Total moles', 'Temp'],
      keys: ['Ref', 'Belongs to'],
      whole: 'Ref',
      wide: 'Belongs to',
    },
  },
  {
    tab: 'things',
    root: '.things',
    prepare: async (page) => {
      // The locker lies far down the list: found by its name, then all rows again.
      const search = page.getByPlaceholder('Search prefab or name…');
      await search.pressSequentially('overflow');
      await page.locator('.things tbody tr.row', { hasText: fixture.locker.name }).click();
      await search.fill('');
      await expect(page.locator('.things .detail .contents li')).toHaveCount(2);
    },
    table: {
      selector: '.things table',
      headings: ['Ref', 'Prefab', 'Type', 'Name', 'Qty', 'Parent', 'Position'],
      keys: ['Ref', 'Prefab', 'Name'],
      whole: 'Ref',
      wide: 'Name',
    },
  },
  {
    tab: 'recipes',
    root: '.recipes',
    prepare: async (page) => {
      await page.locator('.recipes tbody tr.row', { hasText: 'ItemKitLogicProcessor' }).click();
    },
    table: {
      selector: '.recipes table',
      headings: ['Output', 'Made in', 'Ingredients', 'Time', 'Energy'],
      keys: ['Output'],
      whole: 'Output',
    },
  },
  {
    tab: 'buildlist',
    root: '.buildlist',
    prepare: async (page) => {
      const box = page.getByPlaceholder('Add item (e.g. ItemKitSolarPanel)');
      for (const kit of ['ItemKitLogicProcessor', 'ItemKitSolarPanel']) {
        await box.pressSequentially(kit);
        await box.press('Enter');
      }
      await expect(page.locator('.buildlist .targets li')).toHaveCount(2);
    },
    table: {
      selector: '.buildlist table.intermediates',
      headings: ['Item', 'Qty', 'Runs', 'Made in', 'Ingredients', 'Time', 'Energy'],
      keys: ['Item', 'Qty', 'Runs', 'Time', 'Energy'],
      whole: 'Item',
    },
  },
  {
    tab: 'ingots',
    root: '.ingots',
    prepare: async (page) => {
      await page.locator('.ingots .chip', { hasText: 'Inconel' }).click();
      await expect(page.locator('.ingots .card')).toHaveCount(2);
    },
  },
];

/** What is wrong with the layout of the view `root` and its table, as texts. */
async function problems(page: Page, root: string, table: Table | undefined) {
  return page.evaluate(
    ({ root, table }) => {
      const out: string[] = [];
      const main = document.querySelector('.main')!;
      if (document.documentElement.scrollWidth > innerWidth) out.push('the page scrolls sideways');
      if (main.scrollWidth > main.clientWidth) out.push(`the main area scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);
      const view = document.querySelector(`.content > ${root}`);
      if (view === null) return [`${root} is not shown`];
      const content = document.querySelector('.content')!.getBoundingClientRect();

      // No scroll area of the view scrolls sideways (the source editor's long
      // lines do, by design).
      for (const element of [view, ...view.querySelectorAll('*')]) {
        if (element instanceof HTMLTextAreaElement) continue;
        const { overflowX } = getComputedStyle(element);
        if ((overflowX === 'auto' || overflowX === 'scroll') && element.scrollWidth > element.clientWidth + 1) {
          out.push(`${element.className} scrolls sideways: ${element.scrollWidth} > ${element.clientWidth}`);
        }
      }
      // Every control lies inside the content area, left to right.
      for (const control of view.querySelectorAll('button, input, select, textarea, summary')) {
        const box = control.getBoundingClientRect();
        if (box.width === 0) continue;
        if (box.left < content.left - 0.5 || box.right > content.right + 0.5) {
          out.push(`${control.tagName} "${control.textContent?.trim() || (control as HTMLInputElement).placeholder}" lies at x ${box.left}..${box.right}`);
        }
      }
      if (table === undefined) return out;

      const element = document.querySelector(table.selector)!;
      const headings = [...element.querySelectorAll('thead th')];
      const labels = headings.map((th) => th.textContent!.replace(/ [▲▼]$/, '').trim());
      for (const key of table.keys) if (!labels.includes(key)) out.push(`the "${key}" column is missing`);
      for (const [i, th] of headings.entries()) {
        if (th.scrollWidth > th.clientWidth) out.push(`the heading "${labels[i]}" is cut: ${th.scrollWidth} > ${th.clientWidth}`);
      }
      const column = (label: string) => labels.indexOf(label);
      const rows = [...element.querySelectorAll('tbody tr')].filter((row) => row.children.length === headings.length);
      if (rows.length === 0) out.push('the table has no rows');
      for (const row of rows) {
        const cell = row.children[column(table.whole)] as HTMLElement;
        if (cell.scrollWidth > cell.clientWidth) out.push(`"${cell.textContent!.trim()}" is cut in ${table.whole}`);
      }
      if (table.wide !== undefined) {
        const width = headings[column(table.wide)].getBoundingClientRect().width;
        if (width < 90) out.push(`the "${table.wide}" column is ${width} px wide`);
      }
      return out;
    },
    { root, table },
  );
}

test('the contents and recipe views fit the smallest and the default window', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base', 200);
  const { page } = app;
  await app.open();
  await app.pick('Fixture Base');

  for (const view of views) {
    await page.setViewportSize(standard);
    await page.locator(`[data-tab="${view.tab}"]`).click();
    await view.prepare(page);
    for (const size of [standard, smallest]) {
      await page.setViewportSize(size);
      // The tables fit their columns once they have seen the new width.
      await expect.poll(() => problems(page, view.root, view.table), `${view.tab} at ${size.width}x${size.height}`).toEqual([]);
      if (view.table !== undefined && size === standard) {
        const labels = await page
          .locator(`${view.table.selector} thead th`)
          .evaluateAll((ths) => ths.map((th) => th.textContent!.replace(/ [▲▼]$/, '').trim()));
        expect(labels, `${view.tab} at ${size.width}x${size.height}`).toEqual(view.table.headings);
      }
    }
  }
});
