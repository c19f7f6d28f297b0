// The `app` fixture: a fresh sample profile and test server per test, and the
// page pointed at it (the token rides on every request of the page).
import { test as base, expect, type Page, type Route } from '@playwright/test';
import { invokeAll, makeProfile, missingTools, startServer, type Answer, type Profile } from './harness';

export interface App {
  page: Page;
  profile: Profile;
  url: string;
  /** The native side's own answers, from a fresh state (reads the files afresh). */
  invoke(calls: { cmd: string; args: object }[]): Answer[];
  /** Opens the page and waits for discovery. */
  open(): Promise<void>;
  /** Picks the save named `name` and waits for its Overview. */
  pick(name: string): Promise<void>;
}

export const test = base.extend<{ app: App }>({
  app: async ({ page }, use, testInfo) => {
    const missing = missingTools();
    testInfo.skip(missing !== null, missing ?? '');
    const dist = process.env.QM_E2E_DIST;
    if (!dist) throw new Error('the page was not built for this run');

    const profile = makeProfile(testInfo.outputPath('profile'));
    const serverLog: string[] = [];
    const server = await startServer(dist, profile, (line) => serverLog.push(line));
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.setExtraHTTPHeaders({ 'X-Quillmoor-Token': server.token });

    const app: App = {
      page,
      profile,
      url: server.url,
      invoke: (calls) => invokeAll(profile, calls),
      async open() {
        await page.goto(server.url);
        await expect(page.locator('button.save').first()).toBeVisible();
      },
      async pick(name) {
        await page.locator('button.save', { hasText: name }).click();
        await expect(page.locator('.overview .title')).toContainText(name);
      },
    };
    await use(app);
    await server.stop();
    await testInfo.attach('server log', { body: serverLog.join('\n'), contentType: 'text/plain' });
    expect(pageErrors, 'uncaught errors in the page').toEqual([]);
  },
});

export { expect };

/** The value cell beside the label `label` of the Overview's lists. */
export function valueOf(page: Page, label: string) {
  return page.locator('.overview dt', { hasText: new RegExp(`^${label.replace(/[()]/g, '\\$&')}$`) }).locator('xpath=following-sibling::dd[1]');
}

/** Holds every request to `command` until the test lets it go. */
export async function hold(app: App, command: string) {
  const held: Route[] = [];
  await app.page.route(`**/__invoke/${command}`, (route) => {
    held.push(route);
  });
  return {
    held,
    async release() {
      for (const route of held.splice(0)) await route.continue();
      await app.page.unroute(`**/__invoke/${command}`);
    },
  };
}
