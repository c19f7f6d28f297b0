// The seven views over the world's contents and the recipes, measured at the
// smallest window and at the default one: the page never scrolls sideways,
// every control lies inside the window, every table keeps all its columns
// with whole headings, only the columns meant to be cut are cut (each cut
// cell whole in its tooltip), a table wider than its area scrolls inside it
// with its headings along, the side panels keep their widths, and the ten
// tabs stay on one row with the active one in view.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { fixture, writeFixtureSave } from './saveFixture';

const smallest = { width: 900, height: 600 };
const standard = { width: 1280, height: 800 };

interface Table {
  selector: string;
  /** Every heading, in order, at every size. */
  headings: string[];
  /** The headings of the columns whose long texts are cut. */
  cuts: string[];
  /** The width the side panel beside the table keeps, if it has one. */
  panel?: number;
  /** Whether the table is wider than its area at the smallest size (so the sideways scroll is measured). */
  scrollsWhenSmall?: boolean;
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
      cuts: ['Belongs to'],
      panel: 320,
      scrollsWhenSmall: true,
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
      cuts: ['Name'],
      panel: 340,
      scrollsWhenSmall: true,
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
      cuts: ['Ingredients'],
      panel: 320,
      scrollsWhenSmall: true,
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
      cuts: ['Ingredients'],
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

/** What is wrong with the layout of the view `root`, its table and the tab bar, as texts. */
async function problems(page: Page, root: string, table: Table | undefined) {
  return page.evaluate(
    ({ root, table }) => {
      const out: string[] = [];
      const main = document.querySelector('.main')!;
      const page = document.documentElement;
      if (page.scrollWidth > page.clientWidth) out.push(`the page scrolls sideways: ${page.scrollWidth} > ${page.clientWidth}`);
      if (main.scrollWidth > main.clientWidth) out.push(`the main area scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);

      // The ten tabs on one row, the active one wholly in the strip's view.
      const strip = document.querySelector('.tab-strip')!.getBoundingClientRect();
      const tabs = [...document.querySelectorAll('.tabs .tab')];
      const tops = new Set(tabs.map((tab) => tab.getBoundingClientRect().top));
      if (tabs.length !== 10 || tops.size !== 1) out.push(`${tabs.length} tabs on ${tops.size} rows`);
      const activeTab = document.querySelector('.tabs .tab.active')!.getBoundingClientRect();
      if (activeTab.left < strip.left - 0.5 || activeTab.right > strip.right + 0.5 || strip.right > innerWidth) {
        out.push(`the active tab lies at x ${activeTab.left}..${activeTab.right}, the strip at ${strip.left}..${strip.right}`);
      }

      const view = document.querySelector(`.content > ${root}`);
      if (view === null) return [...out, `${root} is not shown`];
      const content = document.querySelector('.content')!.getBoundingClientRect();

      // Only a table's own area scrolls sideways (and the source editor's long lines, by design).
      const tableAreas = [...view.querySelectorAll('.table-area, .table-scroll')];
      for (const element of [view, ...view.querySelectorAll('*')]) {
        if (element instanceof HTMLTextAreaElement || tableAreas.includes(element)) continue;
        const { overflowX } = getComputedStyle(element);
        if ((overflowX === 'auto' || overflowX === 'scroll') && element.scrollWidth > element.clientWidth + 1) {
          out.push(`${element.className} scrolls sideways: ${element.scrollWidth} > ${element.clientWidth}`);
        }
      }
      // Every control outside the tables lies inside the content area, left to right.
      for (const control of view.querySelectorAll('button, input, select, textarea, summary')) {
        const box = control.getBoundingClientRect();
        if (box.width === 0 || tableAreas.some((area) => area.contains(control))) continue;
        if (box.left < content.left - 0.5 || box.right > content.right + 0.5) {
          out.push(`${control.tagName} "${control.textContent?.trim() || (control as HTMLInputElement).placeholder}" lies at x ${box.left}..${box.right}`);
        }
      }
      if (table === undefined) return out;

      const element = document.querySelector(table.selector)!;
      const area = element.parentElement!;
      const areaBox = area.getBoundingClientRect();
      if (areaBox.left < content.left - 0.5 || areaBox.right > content.right + 0.5) out.push(`the table area lies at x ${areaBox.left}..${areaBox.right}`);
      const headings = [...element.querySelectorAll('thead th')];
      const labels = headings.map((th) => th.textContent!.replace(/ [▲▼]$/, '').trim());
      if (labels.join('|') !== table.headings.join('|')) out.push(`the headings read ${labels.join(', ')}`);
      for (const [i, th] of headings.entries()) {
        if (th.scrollWidth > th.clientWidth) out.push(`the heading "${labels[i]}" is cut: ${th.scrollWidth} > ${th.clientWidth}`);
      }

      // A cell is cut where it or an element inside it holds more than it shows.
      const rows = [...element.querySelectorAll('tbody tr')].filter((row) => row.children.length === headings.length);
      if (rows.length === 0) out.push('the table has no rows');
      for (const row of rows) {
        for (const [i, cell] of [...row.children].entries()) {
          const cutting = [cell, ...cell.querySelectorAll('*')].find((el) => el.scrollWidth > el.clientWidth);
          if (cutting === undefined) continue;
          const text = cell.textContent!.trim();
          if (!table.cuts.includes(labels[i])) out.push(`"${text}" is cut in ${labels[i]}`);
          else if (cell.getAttribute('title') !== text) out.push(`the cut "${text}" has the tooltip "${cell.getAttribute('title')}"`);
          else if (getComputedStyle(cutting).textOverflow !== 'ellipsis') out.push(`the cut "${text}" ends without an ellipsis`);
        }
      }

      if (table.panel !== undefined) {
        const panel = view.querySelector('.side-panel')!.getBoundingClientRect();
        if (Math.abs(panel.width - table.panel) > 0.5) out.push(`the side panel is ${panel.width} px wide`);
        if (Math.abs(panel.right - content.right) > 0.5 && panel.right > content.right) out.push(`the side panel ends at ${panel.right}`);
      }
      return out;
    },
    { root, table },
  );
}

/**
 * Scrolls the table's area sideways to its end: the headings move along with
 * their columns. Gives the distance scrolled and, per column, how far its
 * heading lies from its first cell.
 */
async function scrollSideways(page: Page, selector: string) {
  return page.evaluate((selector) => {
    const table = document.querySelector(selector)!;
    const area = table.parentElement!;
    area.scrollLeft = area.scrollWidth;
    const row = [...table.querySelectorAll('tbody tr')].find((tr) => tr.children.length > 1)!;
    const offsets = [...table.querySelectorAll('thead th')].map(
      (th, i) => th.getBoundingClientRect().left - row.children[i].getBoundingClientRect().left,
    );
    const scrolled = area.scrollLeft;
    area.scrollLeft = 0;
    return { scrolled, offsets };
  }, selector);
}

/** Shows each view at the default size, then measures it there and at the smallest. */
async function measureViews(page: Page, cases: ViewCase[]) {
  for (const view of cases) {
    await page.setViewportSize(standard);
    await page.locator(`[data-tab="${view.tab}"]`).click();
    await view.prepare(page);
    for (const size of [standard, smallest]) {
      await page.setViewportSize(size);
      const label = `${view.tab} at ${size.width}x${size.height}`;
      await expect.poll(() => problems(page, view.root, view.table), label).toEqual([]);
      if (view.table?.scrollsWhenSmall && size === smallest) {
        const { scrolled, offsets } = await scrollSideways(page, view.table.selector);
        expect(scrolled, label).toBeGreaterThan(0);
        expect(offsets.map(Math.round), label).toEqual(offsets.map(() => 0));
      }
    }
  }
}

test('the contents and recipe views fit the smallest and the default window', async ({ app }) => {
  writeFixtureSave(app.profile, 'Fixture Base', 200);
  await app.open();
  await app.pick('Fixture Base');
  await measureViews(app.page, views);
});

test("the sample save's tables keep their columns whole at both sizes", async ({ app }) => {
  await app.open();
  await app.pick('Mars Colony');
  const firstRow = (root: string) => async (page: Page) => {
    await page.locator(`${root} tbody tr.row`).first().click();
  };
  const tables = views
    .filter((view) => view.tab === 'atmospheres' || view.tab === 'things')
    .map((view) => ({ ...view, prepare: firstRow(view.root) }));
  await measureViews(app.page, tables);
});
