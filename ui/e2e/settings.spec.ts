// The settings panel: the version, the update flow and the stored option. The
// test server runs the program's commands; the shell's own services (version,
// update, restart) are answered here, as the window's shell would.
import type { Page, Route } from '@playwright/test';
import { expect, test, type App } from './fixtures';

const release = { rid: 3, currentVersion: '0.1.2', version: '0.2.0', date: null, body: null };
const longError =
  'the update request to https://updates.quillmoor.invalid/a/rather/long/path/to/the/release/manifest/latest.json failed: Could not resolve host: updates.quillmoor.invalid';

type Answer = { status: number; body: unknown };
const json = (body: unknown): Answer => ({ status: 200, body });
const failure = (text: string): Answer => ({ status: 400, body: text });

/** Answers `operation` with `answers` in turn (the last one repeats); `hold` keeps requests until released. */
async function shellService(page: Page, operation: string, answers: Answer[], hold = false) {
  const requests: unknown[] = [];
  const held: Route[] = [];
  const fulfil = (route: Route) => {
    const answer = answers[Math.min(requests.length - 1, answers.length - 1)];
    return route.fulfill({
      status: answer.status,
      contentType: answer.status === 200 ? 'application/json' : 'text/plain',
      body: answer.status === 200 ? JSON.stringify(answer.body) : String(answer.body),
    });
  };
  await page.route(`**/__invoke/${operation}`, (route) => {
    requests.push(route.request().postDataJSON());
    if (hold) held.push(route);
    else void fulfil(route);
  });
  return {
    requests,
    async release() {
      for (const route of held.splice(0)) await fulfil(route);
    },
  };
}

async function openSettings(app: App) {
  await app.open();
  await app.page.getByRole('button', { name: 'Settings' }).click();
  await expect(app.page.locator('.settings')).toBeVisible();
}

/** Nothing sticks out sideways: the page, the sidebar and the panel's rows. */
async function expectNoSidewaysOverflow(page: Page) {
  const boxes = await page.evaluate(() => {
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const sidebar = document.querySelector('.sidebar')!;
    return {
      page: [document.documentElement.scrollWidth, document.documentElement.clientWidth],
      sidebar: [sidebar.scrollWidth, sidebar.clientWidth],
      panel: box('.settings'),
      side: box('.sidebar'),
      inner: [...document.querySelectorAll('.settings > *, .settings button')].map((el) => el.getBoundingClientRect().right),
    };
  });
  expect(boxes.page[0]).toBeLessThanOrEqual(boxes.page[1]);
  expect(boxes.sidebar[0]).toBeLessThanOrEqual(boxes.sidebar[1]);
  expect(boxes.panel.left).toBeGreaterThanOrEqual(boxes.side.left);
  expect(boxes.panel.right).toBeLessThanOrEqual(boxes.side.right);
  for (const right of boxes.inner) expect(right).toBeLessThanOrEqual(boxes.panel.right);
}

test.beforeEach(async ({ app }) => {
  await shellService(app.page, 'app.version', [json('0.1.2')]);
});

test('the gear shows and hides the panel; the silent start-up check that finds nothing shows nothing', async ({
  app,
}) => {
  const { page } = app;
  const check = await shellService(page, 'updater.check', [json(null)]);
  await app.open();
  await expect(page.locator('.settings')).toHaveCount(0);
  const gear = page.getByRole('button', { name: 'Settings' });
  await expect(gear).toHaveAttribute('title', 'Settings');
  await gear.click();

  const panel = page.locator('.settings');
  await expect(panel.locator('.heading')).toHaveText('Settings');
  await expect(panel.locator('.version')).toHaveText('Version 0.1.2');
  await expect(panel.locator('button.check')).toHaveText('Check for updates');
  await expect(panel.locator('.hint')).toHaveCount(0);
  await expect(panel.locator('.option input')).not.toBeChecked();
  expect(check.requests).toHaveLength(1);

  // The panel sits between the header and the installs.
  const [header, box, installs] = await Promise.all(
    ['.brand', '.settings', '.sidebar > h2.heading'].map((s) => page.locator(s).first().boundingBox()),
  );
  expect(box!.y).toBeGreaterThanOrEqual(header!.y + header!.height);
  expect(installs!.y).toBeGreaterThanOrEqual(box!.y + box!.height);

  await gear.click();
  await expect(panel).toHaveCount(0);
});

test('a manual check reads "Checking…" while it runs, checks once for a double click, and reports the latest release', async ({
  app,
}) => {
  const { page } = app;
  const check = await shellService(page, 'updater.check', [json(null)], true);
  await openSettings(app);
  await check.release(); // the silent one
  const button = page.locator('.settings button.check');
  await expect(button).toBeEnabled();

  await button.dblclick();
  await expect(button).toHaveText('Checking…');
  await expect(button).toBeDisabled();
  await expect.poll(() => check.requests.length).toBe(2);
  await check.release();
  await expect(page.locator('.settings .hint')).toHaveText("You're on the latest release.");
  await expect(button).toHaveText('Check for updates');
  expect(check.requests).toHaveLength(2);
});

test('a build without an update channel says so in a dim line after a manual check; the silent check shows nothing', async ({
  app,
}) => {
  const { page } = app;
  const check = await shellService(page, 'updater.check', [json({ channel: 'none' })]);
  await openSettings(app);
  const panel = page.locator('.settings');
  await expect.poll(() => check.requests.length).toBe(1);
  await expect(panel.locator('.hint')).toHaveCount(0);

  await panel.locator('button.check').click();
  await expect(panel.locator('.hint')).toHaveText('This build has no update channel.');
  await expect(panel.locator('.hint')).toHaveClass(/\bdim\b/);
  await expect(page.locator('.bad')).toHaveCount(0);
  await expect(panel.locator('button.install')).toHaveCount(0);
  await expect(panel.locator('button.check')).toHaveText('Check for updates');
  await expect(panel.locator('button.check')).toBeEnabled();
  expect(check.requests).toHaveLength(2);
});

test('an offered release installs with "Installing…", then the program is asked to restart', async ({ app }) => {
  const { page } = app;
  await shellService(page, 'updater.check', [json(release)]);
  const install = await shellService(page, 'updater.download_and_install', [json(null)], true);
  const restart = await shellService(page, 'process.restart', [failure('restart failed: No such file or directory')]);
  await openSettings(app);

  // The silent check found it; the panel offers it.
  const installButton = page.locator('.settings button.install');
  await expect(installButton).toHaveText('Install v0.2.0');
  await expect(page.locator('.settings .hint')).toHaveText('Update available — restart to apply.');
  await installButton.click();

  const check = page.locator('.settings button.check').first();
  await expect(check).toHaveText('Installing…');
  await expect(check).toBeDisabled();
  await expect(installButton).toHaveCount(0);
  await expect.poll(() => install.requests.length).toBe(1);
  expect(install.requests[0]).toMatchObject({ rid: 3 });
  expect(typeof (install.requests[0] as { onEvent: unknown }).onEvent).toBe('string');
  expect(restart.requests).toHaveLength(0);

  await install.release();
  await expect(page.locator('.settings .hint.bad')).toHaveText('restart failed: No such file or directory');
  expect(restart.requests).toHaveLength(1);
  await expect(check).toHaveText('Check for updates');
  await expect(installButton).toHaveCount(0);
});

test('a failed install shows the service text and hides the install button until a check finds the release again', async ({
  app,
}) => {
  const { page } = app;
  await shellService(page, 'updater.check', [json(release), json({ ...release, rid: 4 })]);
  await shellService(page, 'updater.download_and_install', [
    failure('The signature was created with a different key than the one provided'),
  ]);
  await openSettings(app);
  await page.locator('.settings button.install').click();
  await expect(page.locator('.settings .hint.bad')).toHaveText(
    'The signature was created with a different key than the one provided',
  );
  await expect(page.locator('.settings button.install')).toHaveCount(0);

  await page.locator('.settings button.check').click();
  await expect(page.locator('.settings button.install')).toHaveText('Install v0.2.0');
});

for (const size of [
  { width: 900, height: 600 },
  { width: 1280, height: 800 },
]) {
  test(`a failed silent check shows its text only in the panel, wrapped inside the sidebar at ${size.width}x${size.height}`, async ({
    app,
  }) => {
    const { page } = app;
    await page.setViewportSize(size);
    await shellService(page, 'updater.check', [failure(longError), json(release)]);
    await app.open();
    await expect(page.locator('.bad')).toHaveCount(0);
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect(page.locator('.settings .hint.bad')).toHaveText(longError);
    await expectNoSidewaysOverflow(page);

    await page.locator('.settings button.check').click();
    await expect(page.locator('.settings button.install')).toBeVisible();
    await expectNoSidewaysOverflow(page);
  });
}

test('the Restore Ores option toggles from its label, is stored with the members it does not know, and survives a reload', async ({
  app,
}) => {
  const { page } = app;
  await shellService(page, 'updater.check', [json(null)]);
  await page.goto(app.url);
  await page.evaluate(() =>
    localStorage.setItem('quillmoor.settings.v1', JSON.stringify({ experimentalRestoreOres: 'yes', layout: 'wide' })),
  );
  await openSettings(app);

  const option = page.locator('.settings .option');
  await expect(option).toHaveAttribute('title', 'Show the Restore Ores tool on the Ores tab. Mutates save (with backup).');
  await expect(option).toContainText('Experimental: Restore Ores tool');
  await expect(option.locator('.option-hint')).toHaveText('writes to save');
  const checkbox = option.locator('input[type="checkbox"]');
  // A stored value that is not a boolean counts as off.
  await expect(checkbox).not.toBeChecked();

  await option.getByText('Experimental: Restore Ores tool').click();
  await expect(checkbox).toBeChecked();
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('quillmoor.settings.v1') ?? 'null'));
  expect(await stored()).toEqual({ experimentalRestoreOres: true, layout: 'wide' });

  await page.reload();
  await expect(page.locator('button.save').first()).toBeVisible();
  await page.getByRole('button', { name: 'Settings' }).click();
  await expect(checkbox).toBeChecked();

  await checkbox.click();
  await expect(checkbox).not.toBeChecked();
  expect(await stored()).toEqual({ experimentalRestoreOres: false, layout: 'wide' });
});
