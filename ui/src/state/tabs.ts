// The ten tabs of the frame: labels, when each is busy and when disabled, and
// what the content area shows for the active one.

import type { LoadWorldResult } from '../types/answers';
import type { TabId } from './editKeys';

export type { TabId } from './editKeys';

export interface Tab {
  id: TabId;
  label: string;
}

export const tabs: readonly Tab[] = [
  { id: 'overview', label: 'Overview' },
  { id: 'terrain', label: 'Ores' },
  { id: 'batteries', label: 'Batteries' },
  { id: 'ingots', label: 'Ingots' },
  { id: 'players', label: 'Players' },
  { id: 'chips', label: 'Chips' },
  { id: 'atmospheres', label: 'Atmospheres' },
  { id: 'things', label: 'Things' },
  { id: 'recipes', label: 'Recipes' },
  { id: 'buildlist', label: 'Build list' },
];

/** The tabs that need no loaded save. */
export const worldFreeTabs: ReadonlySet<TabId> = new Set<TabId>(['ingots', 'recipes', 'buildlist']);

export interface LoadingFlags {
  snapshotLoading: boolean;
  overlayLoading: boolean;
  simulatedLoading: boolean;
  batteryLoading: boolean;
  detailLoading: boolean;
  recipesLoading: boolean;
}

/** Does tab `id` show the busy mark? */
export function tabBusy(id: TabId, flags: LoadingFlags): boolean {
  switch (id) {
    case 'overview':
      return false;
    case 'terrain':
      return flags.snapshotLoading || flags.overlayLoading || flags.simulatedLoading;
    case 'batteries':
      return flags.batteryLoading;
    case 'players':
    case 'chips':
    case 'atmospheres':
    case 'things':
      return flags.detailLoading;
    case 'ingots':
    case 'recipes':
    case 'buildlist':
      return flags.recipesLoading;
  }
}

/** Is tab `id` disabled while `summary` is the loaded save (null: none)? */
export function tabDisabled(id: TabId, summary: LoadWorldResult | null): boolean {
  if (worldFreeTabs.has(id)) return false;
  if (summary === null) return true;
  return id === 'terrain' && !summary.has_terrain;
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
  worldLoading: boolean;
  selectedSaveName: string | null;
  loadError: string | null;
  recipesError: string | null;
  installsFound: boolean;
  held: {
    snapshot: boolean;
    batteryOverlay: boolean;
    worldDetail: boolean;
    recipes: boolean;
  };
}

export function contentFor(s: ContentState): Content {
  const error = (): Content => (s.loadError !== null ? { kind: 'bad', text: s.loadError } : { kind: 'nothing' });
  const noSave = (): Content => {
    if (s.worldLoading) return { kind: 'reading', name: s.selectedSaveName ?? '' };
    if (s.loadError !== null) return { kind: 'bad', text: s.loadError };
    return { kind: 'dim', text: 'Load a save on the left to use this tab.' };
  };
  switch (s.activeTab) {
    case 'ingots':
    case 'recipes':
    case 'buildlist':
      if (s.held.recipes) return { kind: 'view' };
      if (s.recipesLoading) return { kind: 'dim', text: 'Loading recipes from game install…' };
      if (s.recipesError !== null) return { kind: 'bad', text: s.recipesError };
      if (!s.installsFound) return { kind: 'dim', text: 'No Stationeers install found — recipes need the game folder.' };
      return { kind: 'nothing' };
    case 'overview':
      return s.summary === null ? noSave() : { kind: 'view' };
    case 'terrain':
      if (s.summary === null) return noSave();
      if (s.held.snapshot) return { kind: 'view' };
      if (s.snapshotLoading) return { kind: 'dim', text: 'Loading terrain map…' };
      return error();
    case 'batteries':
      if (s.summary === null) return noSave();
      if (s.held.batteryOverlay) return { kind: 'view' };
      if (s.batteryLoading) return { kind: 'dim', text: 'Reading batteries…' };
      return error();
    case 'players':
    case 'chips':
    case 'atmospheres':
    case 'things':
      if (s.summary === null) return noSave();
      if (s.held.worldDetail) return { kind: 'view' };
      if (s.detailLoading) return { kind: 'dim', text: 'Parsing world.xml…' };
      // The four detail tabs show a failed load alike, so none of them is blank.
      return error();
  }
}

/** The banner over the Ores map while its layers load; null when none. */
export function oresBanner(flags: Pick<LoadingFlags, 'overlayLoading' | 'simulatedLoading'>): string | null {
  if (flags.overlayLoading) return 'Loading veins, structures and players…';
  if (flags.simulatedLoading) return 'Simulating procedural ore veins…';
  return null;
}
