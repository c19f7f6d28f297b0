import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoadWorldResult, SaveFolder } from '../types/answers';
import {
  applyResultFixture,
  batteryOverlayFixture,
  discoveryFixture,
  loadWorldFixture,
  recipesFixture,
  simulatedVeinsFixture,
  terrainSnapshotFixture,
  worldDetailFixture,
  worldOverlayFixture,
} from '../testing/fixtures';
import { FakeInvoke, settle } from '../testing/fakeInvoke';
import { AppShellState } from './appShell.svelte';
import { EditQueue } from './editQueue.svelte';
import type { TabId } from './tabs';

const [lunar, mars] = discoveryFixture.saves;
const lunarSummary: LoadWorldResult = {
  ...loadWorldFixture,
  save_path: lunar.primary_save,
  meta: { ...loadWorldFixture.meta, world_name: 'Moon', world_file_name: 'Lunar Base' },
};

function setup(questions: boolean[] = [], drawn: () => Promise<void> = () => Promise.resolve()) {
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  const asked: string[] = [];
  const shell = new AppShellState({
    invoke: fake.invoke,
    queue,
    ask: (question) => {
      asked.push(question);
      return Promise.resolve(questions.shift() ?? false);
    },
    drawn,
  });
  return { fake, queue, shell, asked };
}

/** A shell with discovery done and `save` loaded. */
async function loaded(
  save: SaveFolder = mars,
  summary: LoadWorldResult = loadWorldFixture,
  questions: boolean[] = [],
  drawn?: () => Promise<void>,
) {
  const s = setup(questions, drawn);
  s.shell.discovery = discoveryFixture;
  s.shell.recipes = recipesFixture;
  const loading = s.shell.loadSave(save);
  await s.fake.answer('cmd_load_world', summary);
  await loading;
  return s;
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('discovers, then loads recipes from the first install and asks for the version', async () => {
    const { fake, shell } = setup();
    const started = shell.start();
    await fake.answer('cmd_discover_saves', discoveryFixture);
    expect(fake.take('cmd_load_recipes').args).toEqual({ installRoot: discoveryFixture.installs[0].root });
    await fake.answer('app.version', '0.1.2');
    await started;
    expect([shell.discovery, shell.appVersion, shell.recipesLoading]).toEqual([discoveryFixture, '0.1.2', true]);
  });

  it('sends installRoot null without an install and shows the native error on the recipe tabs', async () => {
    const { fake, shell } = setup();
    const started = shell.start();
    await fake.answer('cmd_discover_saves', { installs: [], saves: [] });
    const recipes = fake.take('cmd_load_recipes');
    expect(recipes.args).toEqual({ installRoot: null });
    recipes.reject('no Stationeers install found — load a save or install the game');
    await fake.fail('app.version', 'Command app.version not found');
    await started;
    expect([shell.recipesError, shell.appVersion]).toEqual(['no Stationeers install found — load a save or install the game', '']);
    expect(warn).toHaveBeenCalledWith('recipe load failed:', 'no Stationeers install found — load a save or install the game');
  });

  it('reports a failed discovery and still asks for the version', async () => {
    const { fake, shell } = setup();
    const started = shell.start();
    await fake.fail('cmd_discover_saves', 'boom');
    await fake.answer('app.version', '0.1.2');
    await started;
    expect(shell.loadError).toBe('discovery failed: boom');
    expect(fake.names).toEqual(['cmd_discover_saves', 'app.version', 'updater.check']);
    expect(shell.updates.updateState).toBe('checking');
  });
});

describe('loadSave', () => {
  it('forgets the previous save, switches to the overview and loads the summary only', async () => {
    const { fake, shell } = await loaded();
    shell.snapshot = terrainSnapshotFixture;
    shell.worldDetail = worldDetailFixture;
    shell.loadError = 'old';
    shell.activeTab = 'players';
    const loading = shell.loadSave(lunar);
    expect([shell.summary, shell.snapshot, shell.worldDetail, shell.loadError, shell.activeTab, shell.worldLoading]).toEqual([
      null,
      null,
      null,
      null,
      'overview',
      true,
    ]);
    const call = fake.take('cmd_load_world');
    expect(call.args).toEqual({ savePath: lunar.primary_save });
    call.resolve(lunarSummary);
    await loading;
    expect([shell.summary, shell.worldLoading, shell.selectedSave]).toEqual([lunarSummary, false, lunar]);
    expect(fake.names).toEqual(['cmd_load_world', 'cmd_load_world']);
  });

  it('keeps a world-free tab and the recipes', async () => {
    const { shell } = await loaded();
    shell.activeTab = 'recipes';
    void shell.loadSave(lunar);
    expect([shell.activeTab, shell.recipes]).toEqual(['recipes', recipesFixture]);
  });

  it('does nothing while a save loads, is written or reloaded', async () => {
    const { fake, shell, queue } = await loaded();
    void shell.loadSave(lunar);
    await shell.loadSave(mars);
    expect(fake.pending('cmd_load_world')).toBe(1);
    await fake.answer('cmd_load_world', lunarSummary);

    queue.saving = true;
    await shell.loadSave(mars);
    queue.saving = false;
    shell.reloading = true;
    await shell.loadSave(mars);
    expect(fake.pending('cmd_load_world')).toBe(0);
    expect(shell.selectedSave).toBe(lunar);
  });

  it('shows a failed load on the world tabs and keeps the save selected', async () => {
    const { fake, shell } = await loaded();
    const loading = shell.loadSave(lunar);
    await fake.fail('cmd_load_world', 'reading world_meta.xml: not found');
    await loading;
    expect([shell.loadError, shell.summary, shell.selectedSave]).toEqual(['reading world_meta.xml: not found', null, lunar]);
  });

  it('asks before dropping queued edits, and a no keeps the save and the edits', async () => {
    const { fake, shell, queue, asked } = await loaded(mars, loadWorldFixture, [false, true]);
    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 3 });
    await shell.loadSave(lunar);
    expect([asked, shell.summary, queue.pendingCount]).toEqual([['Discard 1 pending edit and open Lunar Base?'], loadWorldFixture, 1]);

    const loading = shell.loadSave(lunar);
    await settle();
    expect([queue.pendingCount, shell.selectedSave]).toEqual([0, lunar]);
    await fake.answer('cmd_load_world', lunarSummary);
    await loading;
  });
});

describe('answers for a save that is no longer loaded', () => {
  it('are dropped, and do not hold back the new save', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('players');
    shell.selectTab('batteries');
    const switching = shell.loadSave(lunar);
    await fake.answer('cmd_load_world', lunarSummary);
    await switching;

    // The new save's tab loads while the old requests still run.
    shell.selectTab('things');
    expect(fake.pending('cmd_load_world_detail')).toBe(2);
    const old = fake.take('cmd_load_world_detail');
    expect(old.args).toEqual({ savePath: mars.primary_save });
    old.resolve(worldDetailFixture);
    await fake.fail('cmd_get_terrain_snapshot', 'late failure of the old save');
    await settle();
    expect([shell.worldDetail, shell.loadError, shell.snapshot, shell.detailLoading]).toEqual([null, null, null, true]);
    expect(warn).not.toHaveBeenCalled();
    expect(fake.pending('cmd_get_battery_overlay')).toBe(0);

    const fresh = { ...worldDetailFixture, rooms: [] };
    const call = fake.take('cmd_load_world_detail');
    expect(call.args).toEqual({ savePath: lunar.primary_save });
    call.resolve(fresh);
    await settle();
    expect([shell.worldDetail, shell.detailLoading]).toEqual([fresh, false]);
  });
});

describe('tab loaders', () => {
  it('start nothing for data that is held or loading', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('players');
    shell.selectTab('chips');
    expect(fake.pending('cmd_load_world_detail')).toBe(1);
    await fake.answer('cmd_load_world_detail', worldDetailFixture);
    shell.selectTab('players');
    shell.selectTab('overview');
    expect(fake.names.filter((n) => n === 'cmd_load_world_detail')).toHaveLength(1);
  });

  it('Ores: snapshot, then overlay, then the simulation even after a failed overlay', async () => {
    const { fake, shell } = await loaded();
    shell.loadError = 'from the battery tab';
    shell.selectTab('terrain');
    expect([shell.loadError, shell.snapshotLoading, fake.pending('cmd_get_world_overlay')]).toEqual([null, true, 0]);
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    expect([shell.snapshot, shell.overlayLoading, fake.pending('cmd_get_simulated_veins')]).toEqual([terrainSnapshotFixture, true, 0]);
    await fake.fail('cmd_get_world_overlay', 'reading terrain.dat: truncated');
    expect(warn).toHaveBeenCalledWith('overlay load failed:', 'reading terrain.dat: truncated');
    expect(shell.simulatedLoading).toBe(true);
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect([shell.overlay, shell.simulated, shell.simulatedLoading]).toEqual([null, simulatedVeinsFixture, false]);
  });

  it('Ores never asks for the world detail: the overlay tells a body from a player', async () => {
    const two = { ...worldOverlayFixture, players: [...worldOverlayFixture.players, { reference_id: '2002', custom_name: 'Bo', x: 0, y: 0, z: 0, state: 'Alive' }] };
    const { fake, shell } = await loaded();
    shell.selectTab('terrain');
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    await fake.answer('cmd_get_world_overlay', two);
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect(fake.pending('cmd_load_world_detail')).toBe(0);
  });

  /** The Ores tab opened and its overlay answered, with the page's drawing held until `draw` is called. */
  async function oresWithOverlay() {
    let draw = () => {};
    const drawn = () => new Promise<void>((resolve) => (draw = resolve));
    const loadedShell = await loaded(mars, loadWorldFixture, [], drawn);
    const { fake, shell } = loadedShell;
    shell.selectTab('terrain');
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    // The overlay too is asked for once the page has drawn the terrain.
    expect(fake.pending('cmd_get_world_overlay')).toBe(0);
    draw();
    await settle();
    await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
    return { ...loadedShell, draw: () => draw() };
  }

  it('Ores: asks for the simulated veins once the page has drawn the overlay, loading meanwhile', async () => {
    const { fake, shell, draw } = await oresWithOverlay();
    // The banner says the veins are coming; the request waits for the page's frames.
    expect([shell.simulatedLoading, fake.pending('cmd_get_simulated_veins')]).toEqual([true, 0]);
    draw();
    await settle();
    expect(fake.pending('cmd_get_simulated_veins')).toBe(1);
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect([shell.simulated, shell.simulatedLoading]).toEqual([simulatedVeinsFixture, false]);
  });

  it('Ores: a save picked while the page draws drops the wait, and the veins are not asked for', async () => {
    const { fake, shell, draw } = await oresWithOverlay();
    void shell.loadSave(lunar);
    draw();
    await settle();
    expect(fake.names).not.toContain('cmd_get_simulated_veins');
    expect(shell.simulatedLoading).toBe(false);
  });

  it('Ores: a failed snapshot is the placeholder error and fetches nothing more', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('terrain');
    await fake.fail('cmd_get_terrain_snapshot', 'Terrain folder missing: /x');
    expect([shell.loadError, shell.snapshotLoading]).toEqual(['Terrain folder missing: /x', false]);
    expect(fake.names.at(-1)).toBe('cmd_get_terrain_snapshot');
  });

  it('Batteries waits for the snapshot, and Ores then fetches the overlay and the simulation', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('batteries');
    shell.selectTab('terrain'); // the snapshot fetch runs: nothing starts
    expect(fake.names.slice(1)).toEqual(['cmd_get_terrain_snapshot']);
    await fake.answer('cmd_get_terrain_snapshot', terrainSnapshotFixture);
    expect(fake.names.slice(1)).toEqual(['cmd_get_terrain_snapshot', 'cmd_get_battery_overlay']);
    await fake.answer('cmd_get_battery_overlay', batteryOverlayFixture);
    shell.selectTab('terrain');
    await settle();
    await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
    await fake.answer('cmd_get_simulated_veins', simulatedVeinsFixture);
    expect(fake.names.slice(1)).toEqual([
      'cmd_get_terrain_snapshot',
      'cmd_get_battery_overlay',
      'cmd_get_world_overlay',
      'cmd_get_simulated_veins',
    ]);
  });

  it('Batteries: a failed snapshot only warns; a failed overlay is the placeholder error', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('batteries');
    await fake.fail('cmd_get_terrain_snapshot', 'no terrain');
    expect(warn).toHaveBeenCalledWith('terrain load failed:', 'no terrain');
    expect(shell.loadError).toBeNull();
    await fake.fail('cmd_get_battery_overlay', 'no world loaded');
    expect(warn).toHaveBeenCalledWith('battery overlay failed:', 'no world loaded');
    expect(shell.loadError).toBe('no world loaded');
  });

  it('Batteries without terrain fetches no snapshot', async () => {
    const { fake, shell } = await loaded(mars, { ...loadWorldFixture, has_terrain: false });
    shell.selectTab('batteries');
    expect(fake.names.slice(1)).toEqual(['cmd_get_battery_overlay']);
  });

  it('Recipes prefer the loaded save install and try again after a failure', async () => {
    const { fake, shell } = await loaded(mars, { ...loadWorldFixture, install_root: '/games/Stationeers' });
    shell.recipes = null;
    shell.selectTab('ingots');
    await fake.fail('cmd_load_recipes', 'no Stationeers install found — load a save or install the game');
    expect(shell.recipesError).toBe('no Stationeers install found — load a save or install the game');
    shell.selectTab('recipes');
    expect(fake.take('cmd_load_recipes').args).toEqual({ installRoot: '/games/Stationeers' });
  });
});

describe('what each tab loads', () => {
  // The requests that selecting a tab starts at once on a loaded save with
  // nothing else held, and those that a save starts while the tab shows with
  // everything held.
  const cases: { tab: TabId; select: string[]; afterSave: string[] }[] = [
    { tab: 'overview', select: [], afterSave: [] },
    { tab: 'terrain', select: ['cmd_get_terrain_snapshot'], afterSave: ['cmd_get_world_overlay'] },
    { tab: 'batteries', select: ['cmd_get_terrain_snapshot'], afterSave: ['cmd_get_battery_overlay'] },
    { tab: 'ingots', select: ['cmd_load_recipes'], afterSave: [] },
    { tab: 'players', select: ['cmd_load_world_detail'], afterSave: ['cmd_load_world_detail'] },
    { tab: 'chips', select: ['cmd_load_world_detail'], afterSave: ['cmd_load_world_detail'] },
    { tab: 'atmospheres', select: ['cmd_load_world_detail'], afterSave: ['cmd_load_world_detail'] },
    { tab: 'things', select: ['cmd_load_world_detail'], afterSave: ['cmd_load_world_detail'] },
    { tab: 'recipes', select: ['cmd_load_recipes'], afterSave: [] },
    { tab: 'buildlist', select: ['cmd_load_recipes'], afterSave: [] },
  ];
  for (const row of cases) {
    it(row.tab, async () => {
      const selecting = await loaded();
      selecting.shell.recipes = null;
      selecting.shell.selectTab(row.tab);
      expect(selecting.fake.names.slice(1)).toEqual(row.select);

      const { fake, shell } = await loaded();
      shell.snapshot = terrainSnapshotFixture;
      shell.overlay = worldOverlayFixture;
      shell.simulated = simulatedVeinsFixture;
      shell.batteryOverlay = batteryOverlayFixture;
      shell.worldDetail = worldDetailFixture;
      shell.activeTab = row.tab;
      fake.auto.set('cmd_load_world', loadWorldFixture);
      await shell.reloadAfterSave();
      await settle();
      expect(fake.names.slice(2)).toEqual(row.afterSave);
    });
  }
});

describe('reloadAfterSave and saveAndReload', () => {
  it('a failed reload keeps the summary, drops what the save changed and fetches the showing tab', async () => {
    const { fake, shell } = await loaded();
    shell.snapshot = terrainSnapshotFixture;
    shell.overlay = worldOverlayFixture;
    shell.worldDetail = worldDetailFixture;
    shell.batteryOverlay = batteryOverlayFixture;
    shell.activeTab = 'players';
    const reloading = shell.reloadAfterSave();
    expect(shell.reloading).toBe(true);
    await fake.fail('cmd_load_world', 'save archive: gone');
    await reloading;
    expect(warn).toHaveBeenCalledWith('summary reload failed:', 'save archive: gone');
    expect([shell.summary, shell.snapshot, shell.overlay, shell.worldDetail, shell.batteryOverlay, shell.reloading]).toEqual([
      loadWorldFixture,
      terrainSnapshotFixture,
      null,
      null,
      null,
      false,
    ]);
    expect(fake.take('cmd_load_world_detail').args).toEqual({ savePath: loadWorldFixture.save_path });
  });

  it('drops a detail answer that was asked for before the save', async () => {
    const { fake, shell } = await loaded();
    shell.selectTab('things');
    const reloading = shell.reloadAfterSave();
    await fake.answer('cmd_load_world', loadWorldFixture);
    await reloading;
    expect(fake.pending('cmd_load_world_detail')).toBe(2);
    await fake.answer('cmd_load_world_detail', worldDetailFixture); // read before the save
    expect([shell.worldDetail, shell.detailLoading]).toEqual([null, true]);
    const fresh = { ...worldDetailFixture, chips: [] };
    await fake.answer('cmd_load_world_detail', fresh);
    expect(shell.worldDetail).toEqual(fresh);
  });

  it('Ores after a save keeps the map and fetches the overlay, then the simulation', async () => {
    const { fake, shell } = await loaded();
    shell.snapshot = terrainSnapshotFixture;
    shell.overlay = worldOverlayFixture;
    shell.simulated = simulatedVeinsFixture;
    shell.activeTab = 'terrain';
    const reloading = shell.reloadAfterSave();
    await fake.answer('cmd_load_world', loadWorldFixture);
    await reloading;
    expect([shell.snapshot, shell.overlayLoading]).toEqual([terrainSnapshotFixture, true]);
    await fake.answer('cmd_get_world_overlay', worldOverlayFixture);
    expect(fake.names.slice(-3)).toEqual(['cmd_load_world', 'cmd_get_world_overlay', 'cmd_get_simulated_veins']);
  });

  it('the toast goes 6000 ms after the reload, unless a later save replaced it', async () => {
    vi.useFakeTimers();
    const { fake, shell, queue } = await loaded();
    fake.auto.set('cmd_load_world', loadWorldFixture);
    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 3 });
    const first = shell.saveAndReload();
    await fake.answer('cmd_apply_edits', applyResultFixture);
    await first;
    expect(queue.lastResult).toBe(applyResultFixture);
    vi.advanceTimersByTime(5999);
    expect(queue.lastResult).toBe(applyResultFixture);
    vi.advanceTimersByTime(1);
    expect(queue.lastResult).toBeNull();

    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 4 });
    const second = shell.saveAndReload();
    await fake.answer('cmd_apply_edits', applyResultFixture);
    await second;
    const later = { ...applyResultFixture, things_modified: 2 };
    queue.lastResult = later; // a later save's result
    vi.advanceTimersByTime(6000);
    expect(queue.lastResult).toBe(later);
  });

  it('a failed save does not reload', async () => {
    const { fake, shell, queue } = await loaded();
    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 3 });
    const saving = shell.saveAndReload();
    await fake.fail('cmd_apply_edits', 'xml rewrite: bad');
    await saving;
    expect(fake.names.slice(1)).toEqual(['cmd_apply_edits']);
  });

  it('Save with an empty queue sends nothing', async () => {
    const { fake, shell } = await loaded();
    await shell.saveAndReload();
    expect(fake.names).toEqual(['cmd_load_world']);
  });
});

describe('discardWithConfirm', () => {
  it('drops one edit without a question', async () => {
    const { shell, queue, asked } = await loaded();
    queue.queueEdit({ kind: 'SetWorldTime', date_time_ticks: null, days_past: 3 });
    await shell.discardWithConfirm();
    expect([queue.pendingCount, asked]).toEqual([0, []]);
  });

  it('asks before dropping three, and a no keeps them', async () => {
    const { shell, queue, asked } = await loaded(mars, loadWorldFixture, [false, true]);
    for (const child of ['A', 'B', 'C']) queue.queueEdit({ kind: 'SetThingText', reference_id: '1', child, value: '' });
    await shell.discardWithConfirm();
    expect([queue.pendingCount, asked]).toEqual([3, ['Discard 3 pending edits?']]);
    await shell.discardWithConfirm();
    expect(queue.pendingCount).toBe(0);
  });
});
