import { describe, expect, it } from 'vitest';
import { loadWorldFixture } from '../testing/fixtures';
import type { Edit } from '../types/edits';
import { contentFor, editTab, oresBanner, tabBusy, tabDisabled, tabs, type ContentState, type LoadingFlags, type TabId } from './tabs';

const idle: LoadingFlags = {
  worldLoading: false,
  snapshotLoading: false,
  overlayLoading: false,
  simulatedLoading: false,
  batteryLoading: false,
  detailLoading: false,
  recipesLoading: false,
};

describe('the ten tabs', () => {
  // One edit of each rule of the tab bar's counting, and the tab it counts on.
  const countCases: { name: string; edit: Edit; tab: TabId }[] = [
    { name: 'date', edit: { kind: 'SetWorldTime', date_time_ticks: 1n, days_past: null }, tab: 'overview' },
    {
      name: 'restore box',
      edit: { kind: 'RestoreOresInBox', x_min: 0, x_max: 1, y_min: 0, y_max: 1, z_min: 0, z_max: 1, allowed_ores: null },
      tab: 'terrain',
    },
    { name: 'atmosphere', edit: { kind: 'SetAtmosphereText', reference_id: '9', child: 'Oxygen', value: '1' }, tab: 'atmospheres' },
    { name: 'player field', edit: { kind: 'SetThingText', reference_id: '9', child: 'Mood', value: '1' }, tab: 'players' },
    { name: 'chip source', edit: { kind: 'SetThingText', reference_id: '9', child: 'SourceCode', value: '' }, tab: 'chips' },
    { name: 'other thing text', edit: { kind: 'SetThingText', reference_id: '9', child: 'CustomName', value: '' }, tab: 'things' },
    {
      name: 'nested text of a player field',
      edit: { kind: 'SetThingNestedText', reference_id: '9', container: 'Health', leaf: 'HealthCurrent', value: '1' },
      tab: 'things',
    },
  ];
  for (const row of countCases) {
    it(`a ${row.name} edit counts on ${row.tab} alone`, () => {
      expect(tabs.filter((tab) => tab.counts(row.edit)).map((tab) => tab.id)).toEqual([row.tab]);
      expect(editTab(row.edit)).toBe(row.tab);
    });
  }

  // Which tabs show the busy mark while exactly one flag is set.
  const busyCases: { flag: keyof LoadingFlags; busy: TabId[] }[] = [
    { flag: 'snapshotLoading', busy: ['terrain'] },
    { flag: 'overlayLoading', busy: ['terrain'] },
    { flag: 'simulatedLoading', busy: ['terrain'] },
    { flag: 'batteryLoading', busy: ['batteries'] },
    { flag: 'detailLoading', busy: ['players', 'chips', 'atmospheres', 'things'] },
    { flag: 'recipesLoading', busy: ['ingots', 'recipes', 'buildlist'] },
  ];
  for (const row of busyCases) {
    it(`${row.flag} marks ${row.busy.join(', ')}`, () => {
      const flags = { ...idle, [row.flag]: true };
      expect(tabs.filter((tab) => tabBusy(tab.id, flags)).map((tab) => tab.id)).toEqual(row.busy);
    });
  }

  const disabledCases = [
    { name: 'no save', summary: null, disabled: ['overview', 'terrain', 'batteries', 'players', 'chips', 'atmospheres', 'things'] },
    { name: 'a save with terrain', summary: loadWorldFixture, disabled: [] },
    { name: 'a save without terrain', summary: { ...loadWorldFixture, has_terrain: false }, disabled: ['terrain'] },
  ];
  for (const row of disabledCases) {
    it(`disabled with ${row.name}`, () => {
      expect(tabs.filter((tab) => tabDisabled(tab.id, row.summary)).map((tab) => tab.id)).toEqual(row.disabled);
    });
  }
});

describe('contentFor', () => {
  const base: ContentState = {
    ...idle,
    activeTab: 'overview',
    summary: loadWorldFixture,
    worldLoading: false,
    selectedSaveName: 'Mars Colony',
    loadError: null,
    recipesError: null,
    installsFound: true,
    held: { snapshot: false, batteryOverlay: false, worldDetail: false, recipes: false },
  };
  const held = { snapshot: true, batteryOverlay: true, worldDetail: true, recipes: true };
  const cases: { name: string; state: Partial<ContentState>; content: ReturnType<typeof contentFor> }[] = [
    { name: 'overview with a save', state: {}, content: { kind: 'view' } },
    {
      name: 'a world tab while a save loads',
      state: { activeTab: 'players', summary: null, worldLoading: true },
      content: { kind: 'reading', name: 'Mars Colony' },
    },
    {
      name: 'a world tab after a failed load',
      state: { activeTab: 'terrain', summary: null, loadError: 'bad zip' },
      content: { kind: 'bad', text: 'bad zip' },
    },
    {
      name: 'a world tab without a save',
      state: { activeTab: 'batteries', summary: null },
      content: { kind: 'dim', text: 'Load a save on the left to use this tab.' },
    },
    { name: 'recipes held without a save', state: { activeTab: 'recipes', summary: null, held }, content: { kind: 'view' } },
    {
      name: 'recipes loading',
      state: { activeTab: 'ingots', recipesLoading: true, recipesError: 'old' },
      content: { kind: 'dim', text: 'Loading recipes from game install…' },
    },
    { name: 'recipes failed', state: { activeTab: 'buildlist', recipesError: 'no install' }, content: { kind: 'bad', text: 'no install' } },
    {
      name: 'recipes without an install',
      state: { activeTab: 'recipes', installsFound: false },
      content: { kind: 'dim', text: 'No Stationeers install found — recipes need the game folder.' },
    },
    { name: 'recipes otherwise', state: { activeTab: 'recipes' }, content: { kind: 'nothing' } },
    { name: 'ores with the snapshot', state: { activeTab: 'terrain', held, overlayLoading: true }, content: { kind: 'view' } },
    {
      name: 'ores loading the snapshot',
      state: { activeTab: 'terrain', snapshotLoading: true },
      content: { kind: 'dim', text: 'Loading terrain map…' },
    },
    { name: 'ores failed', state: { activeTab: 'terrain', loadError: 'Terrain folder missing: x' }, content: { kind: 'bad', text: 'Terrain folder missing: x' } },
    { name: 'ores otherwise', state: { activeTab: 'terrain' }, content: { kind: 'nothing' } },
    {
      name: 'batteries loading',
      state: { activeTab: 'batteries', batteryLoading: true },
      content: { kind: 'dim', text: 'Reading batteries…' },
    },
    {
      name: 'batteries while only the snapshot loads',
      state: { activeTab: 'batteries', snapshotLoading: true },
      content: { kind: 'nothing' },
    },
    {
      name: 'players parsing',
      state: { activeTab: 'players', detailLoading: true },
      content: { kind: 'dim', text: 'Parsing world.xml…' },
    },
    { name: 'things after a failed detail', state: { activeTab: 'things', loadError: 'x' }, content: { kind: 'bad', text: 'x' } },
    { name: 'chips with detail', state: { activeTab: 'chips', held }, content: { kind: 'view' } },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(contentFor({ ...base, ...row.state })).toEqual(row.content);
    });
  }

  it('ores banner: the overlay first, then the simulation', () => {
    expect(oresBanner({ overlayLoading: true, simulatedLoading: true })).toBe('Loading veins, structures and players…');
    expect(oresBanner({ overlayLoading: false, simulatedLoading: true })).toBe('Simulating procedural ore veins…');
    expect(oresBanner({ overlayLoading: false, simulatedLoading: false })).toBeNull();
  });
});
