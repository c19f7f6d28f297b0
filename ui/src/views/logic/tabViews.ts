// The view each tab mounts once the data that shows it (the tab table's
// `shows`) is held, with the inputs it takes from that data and the frame.
// A tab without an entry here shows an empty content area.
//
// Inputs that change while the view is shown (data fetched after it, a
// setting) are getters: each is read where the view reads it, so its arrival
// touches only what depends on it. Read at once, every later arrival would
// hand the view a new set of inputs, and everything the view derives from
// any of them would be made again (the Ores map's terrain, say).

import type { Component } from 'svelte';
import type { AppShellState } from '../../state/appShell.svelte';
import { settings } from '../../state/settings.svelte';
import { tabById, type ShownBy, type TabId } from '../../state/tabs';
import AtmospheresView from '../tabs/AtmospheresView.svelte';
import BatteryMapView from '../tabs/BatteryMapView.svelte';
import BuildListView from '../tabs/BuildListView.svelte';
import ChipsView from '../tabs/ChipsView.svelte';
import IngotsView from '../tabs/IngotsView.svelte';
import OresMapView from '../tabs/OresMapView.svelte';
import OverviewView from '../tabs/OverviewView.svelte';
import PlayersView from '../tabs/PlayersView.svelte';
import RecipesView from '../tabs/RecipesView.svelte';
import ThingsView from '../tabs/ThingsView.svelte';

interface TabView<D> {
  // Any props: each entry's own are checked where `view` builds it.
  component: Component<any>;
  props(data: D, shell: AppShellState): Record<string, unknown>;
}

/** Binds `component` to the inputs `props` builds from the tab's data and the frame. */
function view<D, P extends Record<string, any>>(
  component: Component<P>,
  props: (data: D, shell: AppShellState) => P,
): TabView<D> {
  return { component: component as TabView<D>['component'], props };
}

const tabViews: { [T in TabId]?: TabView<ShownBy<T>> } = {
  overview: view(OverviewView, (summary, shell) => ({ summary, queue: shell.queue })),
  terrain: view(OresMapView, (snapshot, shell) => ({
    snapshot,
    get overlay() {
      return shell.overlay;
    },
    get simulated() {
      return shell.simulated;
    },
    get miningYield() {
      return shell.summary?.mining_yield ?? 1;
    },
    get enableRestoreOres() {
      return settings.experimentalRestoreOres;
    },
    queue: shell.queue,
    invoke: shell.invoke,
  })),
  batteries: view(BatteryMapView, (data, shell) => ({
    data,
    get snapshot() {
      return shell.snapshot;
    },
  })),
  ingots: view(IngotsView, (recipes) => ({ recipes })),
  players: view(PlayersView, (detail, shell) => ({ detail, queue: shell.queue })),
  chips: view(ChipsView, (detail, shell) => ({ detail, queue: shell.queue })),
  atmospheres: view(AtmospheresView, (detail, shell) => ({ detail, queue: shell.queue })),
  things: view(ThingsView, (detail, shell) => ({ detail, queue: shell.queue })),
  recipes: view(RecipesView, (recipes) => ({ recipes })),
  buildlist: view(BuildListView, (recipes) => ({ recipes })),
};

export interface MountedView {
  component: TabView<unknown>['component'];
  props: Record<string, unknown>;
}

/** The active tab's view with its inputs; null while its data is not held, or when it has no view. */
export function activeView(shell: AppShellState): MountedView | null {
  const binding = tabViews[shell.activeTab] as TabView<unknown> | undefined;
  const data = shell[tabById(shell.activeTab).shows];
  if (binding === undefined || data === null) return null;
  return { component: binding.component, props: binding.props(data, shell) };
}
