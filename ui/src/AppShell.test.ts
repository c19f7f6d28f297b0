import { fireEvent, render } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import AppShell from './AppShell.svelte';
import { setLocale } from './shared/intl';
import { AppShellState } from './state/appShell.svelte';
import { EditQueue } from './state/editQueue.svelte';
import { tabs, type LoadingFlags } from './state/tabs';
import { FakeInvoke, nextTask, settle } from './testing/fakeInvoke';
import type { DiscoveryResult } from './types/answers';
import type { Edit } from './types/edits';
import {
  batteryOverlayFixture,
  discoveryFixture,
  loadWorldFixture,
  recipesFixture,
  simulatedVeinsFixture,
  terrainSnapshotFixture,
  worldDetailFixture,
  worldOverlayFixture,
} from './testing/fixtures';
import { useMapStage } from './testing/mapStage';
import { settings } from './state/settings.svelte';

beforeAll(() => setLocale('en-US'));
afterAll(() => setLocale(undefined));
// The map tabs mount their views: a canvas for them in jsdom.
useMapStage();

async function frame(discovery: DiscoveryResult | string = discoveryFixture) {
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  const shell = new AppShellState({ invoke: fake.invoke, queue, ask: () => Promise.resolve(true), drawn: () => Promise.resolve() });
  const view = render(AppShell, { shell });
  if (typeof discovery === 'string') await fake.fail('cmd_discover_saves', discovery);
  else await fake.answer('cmd_discover_saves', discovery);
  const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
  const $$ = (selector: string) => [...view.container.querySelectorAll<HTMLElement>(selector)];
  const tab = (id: string) => $(`[data-tab="${id}"]`) as HTMLButtonElement;
  return { fake, queue, shell, view, $, $$, tab };
}

describe('the frame before a save is picked', () => {
  it('lists installs and saves; only the recipe tabs can be used', async () => {
    const { $$, tab, $ } = await frame();
    expect($$('.installs li').map((li) => [li.textContent?.trim().replace(/\s+/g, ' '), li.title])).toEqual([
      ['SteamLibrary steamapps/common/Stationeers', discoveryFixture.installs[0].root],
    ]);
    expect($$('button.save').map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'Lunar Base 0 backups',
      'Mars Colony 2 backups',
    ]);
    const disabled = $$('.tabs .tab').filter((b) => (b as HTMLButtonElement).disabled).map((b) => b.dataset.tab);
    expect(disabled).toEqual(['overview', 'terrain', 'batteries', 'players', 'chips', 'atmospheres', 'things']);
    expect(tab('ingots').querySelector('.spin')).not.toBeNull(); // the start-up recipe load
    expect($('.placeholder')).toHaveTextContent('Load a save on the left to use this tab.');
  });

  it('"1 backups" keeps its word, a backslash root shows whole, empty lists say so', async () => {
    const root = 'C:\\Program Files (x86)\\Steam\\steamapps\\common\\Stationeers';
    const { $$ } = await frame({
      installs: [{ ...discoveryFixture.installs[0], root, origin: 'WindowsSteam' }],
      saves: [{ ...discoveryFixture.saves[1], backups: ['x.save.backup-1'] }],
    });
    expect($$('.install-path')[0]).toHaveTextContent(root);
    expect($$('button.save')[0]).toHaveTextContent('1 backups');
    const empty = await frame({ installs: [], saves: [] });
    expect(empty.view.container).toHaveTextContent('No Stationeers install found.');
    expect(empty.view.container).toHaveTextContent('No saves found under Documents or OneDrive Documents.');
  });

  it('shows a failed discovery in the sidebar and on the world tabs', async () => {
    const { $ } = await frame('permission denied');
    expect($('.sidebar .bad')).toHaveTextContent('discovery failed: permission denied');
    expect($('.placeholder.bad')).toHaveTextContent('discovery failed: permission denied');
  });

  it('the gear shows and hides the settings panel above the lists', async () => {
    const { view, $ } = await frame();
    const gear = view.getByLabelText('Settings');
    expect(gear).toHaveAttribute('title', 'Settings');
    await fireEvent.click(gear);
    const panel = $('.settings')!;
    expect(panel.compareDocumentPosition($('.installs')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    await fireEvent.click(gear);
    expect($('.settings')).toBeNull();
  });
});

describe('picking a save', () => {
  it('disables the saves and world tabs and reads "Reading {name}…" until the summary is there', async () => {
    const { fake, $, $$, tab } = await frame();
    await fireEvent.click($$('button.save')[1]);
    expect($$('button.save').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(tab('players').disabled).toBe(true);
    expect($('.placeholder')).toHaveTextContent('Reading Mars Colony…');
    expect($('.placeholder code')).toHaveTextContent('Mars Colony');
    await fake.answer('cmd_load_world', loadWorldFixture);
    expect($('.overview .title')).toHaveTextContent('Mars Colony · Mars');
    expect(tab('players').disabled).toBe(false);
  });

  it('marks every save folder of the picked name as selected', async () => {
    const twin = { ...discoveryFixture.saves[1], folder: '/b', primary_save: '/b/Mars Colony.save' };
    const { fake, $$ } = await frame({ ...discoveryFixture, saves: [...discoveryFixture.saves, twin] });
    await fireEvent.click($$('button.save')[2]);
    await fake.answer('cmd_load_world', loadWorldFixture);
    expect($$('button.save').map((b) => b.classList.contains('selected'))).toEqual([false, true, true]);
  });

  it('keeps the Ores tab disabled for a world without terrain', async () => {
    const { fake, $$, tab } = await frame();
    await fireEvent.click($$('button.save')[1]);
    await fake.answer('cmd_load_world', { ...loadWorldFixture, has_terrain: false });
    expect(tab('terrain').disabled).toBe(true);
    expect(tab('batteries').disabled).toBe(false);
  });

  it('shows the loading state of a tab and the pending badge per tab', async () => {
    const { fake, queue, $, $$, tab } = await frame();
    await fireEvent.click($$('button.save')[1]);
    await fake.answer('cmd_load_world', loadWorldFixture);

    await fireEvent.click(tab('batteries'));
    // The snapshot loads for the battery map: the busy mark is on Ores.
    expect(tab('terrain').querySelector('.spin')).not.toBeNull();
    expect(tab('batteries').querySelector('.spin')).toBeNull();
    expect($('.placeholder')).toBeNull();
    await fake.answer('cmd_get_terrain_snapshot', null);
    expect(tab('batteries').querySelector('.spin')).not.toBeNull();
    expect($('.placeholder')).toHaveTextContent('Reading batteries…');

    await fireEvent.click(tab('players'));
    expect($('.placeholder')).toHaveTextContent('Parsing world.xml…');
    await fake.fail('cmd_load_world_detail', 'reading world.xml: truncated');
    expect($('.placeholder.bad')).toHaveTextContent('reading world.xml: truncated');
    await fireEvent.click(tab('overview'));
    expect($('.load-error')).toHaveTextContent('reading world.xml: truncated');

    queue.queueEdit({ kind: 'SetThingText', reference_id: '4001', child: 'CustomName', value: 'a' });
    queue.queueEdit({ kind: 'SetThingText', reference_id: '4002', child: 'CustomName', value: 'b' });
    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 1 });
    await settle();
    expect(tab('things').querySelector('.tab-badge')).toHaveAttribute('title', '2 pending edits');
    expect(tab('overview').querySelector('.tab-badge')).toHaveAttribute('title', '1 pending edit');
    expect(tab('players').querySelector('.tab-badge')).toBeNull();
  });

  it('shows the Ores loading banners over the map', async () => {
    const { fake, $, $$, tab } = await frame();
    await fireEvent.click($$('button.save')[1]);
    await fake.answer('cmd_load_world', loadWorldFixture);
    await fireEvent.click(tab('terrain'));
    expect($('.placeholder')).toHaveTextContent('Loading terrain map…');
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    expect($('.overlay-loading')).toHaveTextContent('Loading veins, structures and players…');
    await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
    expect($('.overlay-loading')).toHaveTextContent('Simulating procedural ore veins…');
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect($('.overlay-loading')).toBeNull();
  });

  it('keeps the Ores map terrain as the overlay and the simulated veins arrive after it', async () => {
    // The region texture is decoded once per terrain; a decode that fails leaves the layer empty.
    const decode = vi.fn(() => Promise.reject(new Error('no decoder in jsdom')));
    vi.stubGlobal('createImageBitmap', decode);
    try {
      const { fake, $, $$, tab } = await frame();
      await fireEvent.click($$('button.save')[1]);
      await fake.answer('cmd_load_world', loadWorldFixture);
      await fireEvent.click(tab('terrain'));
      await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
      // Decoded in a task after the view's mount.
      await nextTask();
      expect(decode).toHaveBeenCalledTimes(1);
      await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
      await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
      expect($('.ores-map .status')).toHaveTextContent('◆ 2 touched · 1 simulated');
      expect(decode).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('hands the Ores map the fetched data and the live setting, the Battery map its terrain', async () => {
    const { fake, $, $$, tab } = await frame();
    await fireEvent.click($$('button.save')[1]);
    await fake.answer('cmd_load_world', loadWorldFixture);
    await fireEvent.click(tab('batteries'));
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    await fake.answer('cmd_get_battery_overlay', batteryOverlayFixture);
    expect($('.battery-map .count')).toHaveTextContent('2 of 2 batteries');
    expect($('.battery-map')).toHaveTextContent('Terrain');

    await fireEvent.click(tab('terrain'));
    await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect($('.ores-map .status')).toHaveTextContent('◆ 2 touched · 1 simulated');
    expect($('.restore-btn')).toBeNull();
    settings.setExperimentalRestoreOres(true);
    try {
      await settle();
      expect($('.restore-btn')).toHaveTextContent('✨ Restore ores…');
    } finally {
      settings.setExperimentalRestoreOres(false);
    }
  });
});

describe('the tab bar follows the tab table', () => {
  /** The tabs whose button holds `selector`, in bar order. */
  const marked = (buttons: HTMLElement[], selector: string) =>
    buttons.filter((b) => b.querySelector(selector) !== null).map((b) => b.dataset.tab);

  it('shows every tab in order; without a save, those that need one take no clicks', async () => {
    const { fake, shell, $$, tab } = await frame();
    const buttons = $$('.tabs .tab');
    expect(buttons.map((b) => [b.dataset.tab, b.firstChild?.textContent])).toEqual(tabs.map((t) => [t.id, t.label]));
    const user = userEvent.setup();
    const before = fake.names.length;
    for (const t of tabs.filter((t) => t.requires !== 'nothing')) await user.click(tab(t.id));
    expect([shell.activeTab, fake.names.length]).toEqual(['overview', before]);
    await user.click(tab('recipes'));
    expect(shell.activeTab).toBe('recipes');
  });

  it('marks a tab busy while one of its flags is set, and badges it for the edits it counts', async () => {
    const { fake, queue, shell, $$ } = await frame();
    await fake.answer('cmd_load_recipes', []);
    const flags: (keyof LoadingFlags)[] = [
      'snapshotLoading',
      'overlayLoading',
      'simulatedLoading',
      'batteryLoading',
      'detailLoading',
      'recipesLoading',
    ];
    for (const flag of flags) {
      shell[flag] = true;
      await settle();
      expect(marked($$('.tabs .tab'), '.spin'), flag).toEqual(tabs.filter((t) => t.busyWhile.some((f) => f === flag)).map((t) => t.id));
      shell[flag] = false;
    }

    const edits: Edit[] = [
      { kind: 'SetAtmosphereText', reference_id: '5001', child: 'Oxygen', value: '1' },
      { kind: 'SetThingText', reference_id: '4001', child: 'SourceCode', value: '' },
      { kind: 'RestoreOresInBox', x_min: 0, x_max: 1, y_min: 0, y_max: 1, z_min: 0, z_max: 1, allowed_ores: null },
    ];
    for (const edit of edits) queue.queueEdit(edit);
    await settle();
    expect(marked($$('.tabs .tab'), '.tab-badge')).toEqual(tabs.filter((t) => edits.some((e) => t.counts(e))).map((t) => t.id));
  });
});

describe('the content area', () => {
  it("mounts each tab's view on its data, fetched once for the four detail tabs and once for the three recipe tools", async () => {
    const { fake, queue, $, $$, tab } = await frame();
    await fake.answer('cmd_load_recipes', recipesFixture);
    await fireEvent.click($$('button.save')[1]);
    await fake.answer('cmd_load_world', loadWorldFixture);
    await fireEvent.click(tab('atmospheres'));
    expect($('.placeholder')).toHaveTextContent('Parsing world.xml…');
    await fake.answer('cmd_load_world_detail', worldDetailFixture);

    const views: [id: string, root: string, shows: string][] = [
      ['atmospheres', '.atmospheres', '5001'],
      ['players', '.players', `#${worldDetailFixture.humans[0].reference_id} · Character`],
      ['chips', '.chips', 'Furnace control'],
      ['things', '.things', '3002'],
      ['recipes', '.recipes', 'ItemSteelIngot'],
      ['buildlist', '.buildlist', 'Nothing in your build list yet.'],
      ['ingots', '.ingots', 'Steel'],
    ];
    for (const [id, root, shows] of views) {
      await fireEvent.click(tab(id));
      expect($(`.content > ${root}`), id).not.toBeNull();
      expect($('.content')!.textContent, id).toContain(shows);
    }
    expect(fake.names.filter((name) => name === 'cmd_load_world_detail' || name === 'cmd_load_recipes')).toEqual([
      'cmd_load_recipes',
      'cmd_load_world_detail',
    ]);

    // The views edit the frame's queue: the tab bar counts what they queue.
    await fireEvent.click(tab('players'));
    await fireEvent.click($('.players button[title^="Queue"]')!);
    expect(queue.pendingCountForTab('players')).toBe(8);
    expect(tab('players').querySelector('.tab-badge')).toHaveAttribute('title', '8 pending edits');
  });
});
