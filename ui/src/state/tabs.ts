// The ten tabs of the frame, in one table: what each needs, what it loads,
// when it shows the busy mark, which edits count on it, and what the content
// area shows for the active one. The frame, the badges, the loaders and the
// content area all read this table; the component each tab mounts is bound
// to its id in views/logic/tabViews.ts.

import type { LoadWorldResult } from '../types/answers';
import type { Edit } from '../types/edits';
import { pieces, type LoadingFlags, type ViewData, type WaitedPiece } from './pieces';

export type { LoadingFlags, ViewData } from './pieces';

/** The frame's loaders that a tab can run (the frame implements each one). */
export type Loader = 'ores' | 'batteryMap' | 'batteryOverlay' | 'worldDetail' | 'recipes';

export interface Tab {
  id: string;
  label: string;
  /** What must be loaded before the tab takes clicks: a save, or one whose world has terrain. */
  requires: 'nothing' | 'save' | 'terrain';
  /** The data that must be held for the tab's view to show. */
  shows: keyof ViewData;
  /** The loader run when the tab is selected. */
  loads: Loader | null;
  /** The loader run when the tab shows after a successful save: what the save dropped. */
  reloads: Loader | null;
  /** The loading flags that put the busy mark on the tab. */
  busyWhile: readonly (keyof LoadingFlags)[];
  /** Does the tab bar count `edit` on this tab? Exactly one tab counts each edit. */
  counts(edit: Edit): boolean;
  /** The banner over the view while `flags` say its layers still load; null when none. */
  banner?(flags: LoadingFlags): string | null;
  /** Show the frame's load error below the view too. */
  loadErrorBelow?: boolean;
}

/** The thing fields that the players tab counts, whichever view edited them. */
export const playerFieldNames: ReadonlySet<string> = new Set([
  'Hydration',
  'Nutrition',
  'Mood',
  'Hygiene',
  'Oxygenation',
  'FoodQuality',
  'HealthCurrent',
  'State',
  'Currency',
  'DaysLived',
]);

const isPlayerField = (child: string) => playerFieldNames.has(child);
const isChipSource = (child: string) => child === 'SourceCode';
const thingText = (edit: Edit, child: (name: string) => boolean) => edit.kind === 'SetThingText' && child(edit.child);
const countsNone = () => false;

/** The banner over the Ores map while its layers load; null when none. */
export function oresBanner(flags: Pick<LoadingFlags, 'overlayLoading' | 'simulatedLoading'>): string | null {
  if (flags.overlayLoading) return 'Loading veins, structures and players…';
  if (flags.simulatedLoading) return 'Simulating procedural ore veins…';
  return null;
}

// The four tabs of the world detail and the three recipe tools share all but their edits.
const detailTab = {
  requires: 'save',
  shows: 'worldDetail',
  loads: 'worldDetail',
  reloads: 'worldDetail',
  busyWhile: ['detailLoading'],
} as const;
const recipeTab = {
  requires: 'nothing',
  shows: 'recipes',
  loads: 'recipes',
  reloads: null,
  busyWhile: ['recipesLoading'],
  counts: countsNone,
} as const;

/** The tabs from left to right. */
export const tabs = [
  {
    id: 'overview',
    label: 'Overview',
    requires: 'save',
    shows: 'summary',
    loads: null,
    reloads: null,
    busyWhile: [],
    counts: (edit) => edit.kind === 'SetWorldTime',
    loadErrorBelow: true,
  },
  {
    id: 'terrain',
    label: 'Ores',
    requires: 'terrain',
    shows: 'snapshot',
    loads: 'ores',
    reloads: 'ores',
    busyWhile: ['snapshotLoading', 'overlayLoading', 'simulatedLoading'],
    counts: (edit) => edit.kind === 'RestoreOresInBox',
    banner: oresBanner,
  },
  {
    id: 'batteries',
    label: 'Batteries',
    requires: 'save',
    shows: 'batteryOverlay',
    // The terrain under the batteries first; after a save it is still held.
    loads: 'batteryMap',
    reloads: 'batteryOverlay',
    busyWhile: ['batteryLoading'],
    counts: countsNone,
  },
  { id: 'ingots', label: 'Ingots', ...recipeTab },
  { id: 'players', label: 'Players', ...detailTab, counts: (edit) => thingText(edit, isPlayerField) },
  { id: 'chips', label: 'Chips', ...detailTab, counts: (edit) => thingText(edit, isChipSource) },
  { id: 'atmospheres', label: 'Atmospheres', ...detailTab, counts: (edit) => edit.kind === 'SetAtmosphereText' },
  {
    id: 'things',
    label: 'Things',
    ...detailTab,
    counts: (edit) =>
      edit.kind === 'SetThingNestedText' || thingText(edit, (child) => !isPlayerField(child) && !isChipSource(child)),
  },
  { id: 'recipes', label: 'Recipes', ...recipeTab },
  { id: 'buildlist', label: 'Build list', ...recipeTab },
] as const satisfies readonly Tab[];

export type TabId = (typeof tabs)[number]['id'];

/** The data that shows the view of tab `T`. */
export type ShownBy<T extends TabId> = ViewData[Extract<(typeof tabs)[number], { id: T }>['shows']];

const byId = new Map<TabId, Tab>(tabs.map((tab) => [tab.id, tab]));

export function tabById(id: TabId): Tab {
  return byId.get(id)!;
}

/** The tabs that need no loaded save. */
export const worldFreeTabs: ReadonlySet<TabId> = new Set(
  tabs.filter((tab) => tab.requires === 'nothing').map((tab) => tab.id),
);

/** The tab on which `edit` is counted: it follows from the edit alone. */
export function editTab(edit: Edit): TabId {
  const tab = tabs.find((candidate) => candidate.counts(edit));
  if (tab === undefined) throw new Error(`no tab counts a ${edit.kind} edit`);
  return tab.id;
}

/** Does tab `id` show the busy mark? */
export function tabBusy(id: TabId, flags: LoadingFlags): boolean {
  return tabById(id).busyWhile.some((flag) => flags[flag]);
}

/** Is tab `id` disabled while `summary` is the loaded save (null: none)? */
export function tabDisabled(id: TabId, summary: LoadWorldResult | null): boolean {
  const { requires } = tabById(id);
  if (requires === 'nothing') return false;
  if (summary === null) return true;
  return requires === 'terrain' && !summary.has_terrain;
}

/** The tooltip of a tab's pending mark. */
export function tabBadgeTitle(n: number): string {
  return `${n} pending edit${n === 1 ? '' : 's'}`;
}

/** What the content area shows: the tab's view or a one-line placeholder. */
export type Content =
  | { kind: 'view' }
  | { kind: 'dim'; text: string }
  | { kind: 'bad'; text: string }
  | { kind: 'reading'; name: string }
  | { kind: 'nothing' };

/** The part of the frame's state that decides the content area. */
export interface ContentState extends LoadingFlags {
  activeTab: TabId;
  summary: LoadWorldResult | null;
  selectedSaveName: string | null;
  loadError: string | null;
  recipesError: string | null;
  installsFound: boolean;
  /** Which of the pieces the views wait for are held. */
  held: Record<WaitedPiece, boolean>;
}

export function contentFor(s: ContentState): Content {
  const tab = tabById(s.activeTab);
  if (tab.requires !== 'nothing' && s.summary === null) {
    if (s.worldLoading) return { kind: 'reading', name: s.selectedSaveName ?? '' };
    if (s.loadError !== null) return { kind: 'bad', text: s.loadError };
    return { kind: 'dim', text: 'Load a save on the left to use this tab.' };
  }
  if (tab.shows === 'summary' || s.held[tab.shows]) return { kind: 'view' };
  const { flag, wait } = pieces[tab.shows];
  if (s[flag]) return { kind: 'dim', text: wait.text };
  const error = s[wait.error];
  if (error !== null) return { kind: 'bad', text: error };
  if ('noInstall' in wait && !s.installsFound) return { kind: 'dim', text: wait.noInstall };
  return { kind: 'nothing' };
}
